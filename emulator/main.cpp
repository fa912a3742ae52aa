#include <cstdio>

int main() {
    std::puts("ppcemu: not yet");
    return 0;
}
