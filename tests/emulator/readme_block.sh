# Sourced by the emulator's script tests. readme_block FILE NAME prints the fenced block of
# README.md (FILE) whose first line starts with "# NAME", exactly as the README shows it.
readme_block() {
    awk -v name="# $2" '/^```/ { if (open) { if (index(block, name) == 1) { printf "%s", block; exit } open = 0; block = "" }
                                 else open = 1
                                 next }
                        open { block = block $0 "\n" }' "$1"
}
