// The touch panel's linear calibration: a least-squares affine fit of screen points to raw
// readings, applied in fixed point.
#include <algorithm>
#include <cmath>

#include "touch.h"

namespace touch {
namespace {

// Readings and screen points beyond these are not from a panel; keeping inputs within them
// keeps every sum and product of the fit and of the mapping inside 64 bits.
constexpr int64_t kMostRaw = int64_t{1} << 24;
constexpr int64_t kMostScreen = int64_t{1} << 20;
constexpr size_t kMostPoints = 64;
// The steepest fit taken: 1024 pixels per raw unit; the largest offset: 2^30 pixels.
constexpr double kMostSlope = 1024.0 * 4 * (int64_t{1} << Calibration::kFractionBits);
constexpr double kMostOffset =
    double(int64_t{1} << 30) * 4 * (int64_t{1} << Calibration::kFractionBits);

int64_t Fixed(double quarterPixels) {
    return std::llround(quarterPixels * double(int64_t{1} << Calibration::kFractionBits));
}

bool Within(int64_t value, int64_t bound) {
    return value >= -bound && value <= bound;
}

// One axis of the fit: screen = a · (rawX − meanX) + b · (rawY − meanY) + mean(screen), from
// the centred sums. Returns the coefficients in quarter pixels for raw readings.
struct Axis {
    double a, b, c;
};

} // namespace

POINT Calibration::Apply(INT32 rawX, INT32 rawY) const {
    const int64_t x = std::clamp<int64_t>(rawX, -kMostRaw, kMostRaw);
    const int64_t y = std::clamp<int64_t>(rawY, -kMostRaw, kMostRaw);
    constexpr int64_t half = int64_t{1} << (kFractionBits - 1);
    // |coefficient| <= 2^36 and |raw| <= 2^24, offsets <= 2^56: the sums stay below 2^62.
    const int64_t qx = (xx * x + xy * y + x0 + half) >> kFractionBits;
    const int64_t qy = (yx * x + yy * y + y0 + half) >> kFractionBits;
    auto clamp32 = [](int64_t v) {
        return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return POINT{clamp32(qx), clamp32(qy)};
}

std::optional<Calibration> FitCalibration(std::span<const CalibrationPair> pairs) {
    const size_t n = pairs.size();
    if (n < 3 || n > kMostPoints)
        return std::nullopt;
    int64_t sumX = 0, sumY = 0;
    for (const auto& p : pairs) {
        if (!Within(p.rawX, kMostRaw) || !Within(p.rawY, kMostRaw) ||
            !Within(p.screenX, kMostScreen) || !Within(p.screenY, kMostScreen))
            return std::nullopt;
        sumX += p.rawX;
        sumY += p.rawY;
    }
    // Centred readings scaled by n, so that they stay integers: u = n · rawX − Σ rawX.
    const auto count = static_cast<int64_t>(n);
    auto u = [&](const CalibrationPair& p) { return count * p.rawX - sumX; };
    auto v = [&](const CalibrationPair& p) { return count * p.rawY - sumY; };

    // The fit exists exactly when the centred readings do not all lie on one line through the
    // origin; decided in integers (|u|, |v| <= 2^31, so each product fits).
    const auto pivot = std::find_if(pairs.begin(), pairs.end(),
                                    [&](const auto& p) { return u(p) != 0 || v(p) != 0; });
    if (pivot == pairs.end())
        return std::nullopt;
    const bool spread = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
        return u(*pivot) * v(p) != v(*pivot) * u(p);
    });
    if (!spread)
        return std::nullopt;

    double suu = 0, suv = 0, svv = 0, sus = 0, svs = 0, sut = 0, svt = 0, sumS = 0, sumT = 0;
    for (const auto& p : pairs) {
        const double du = double(u(p)), dv = double(v(p));
        suu += du * du;
        suv += du * dv;
        svv += dv * dv;
        sus += du * p.screenX;
        svs += dv * p.screenX;
        sut += du * p.screenY;
        svt += dv * p.screenY;
        sumS += p.screenX;
        sumT += p.screenY;
    }
    const double det = suu * svv - suv * suv;
    if (!(det > 0))
        return std::nullopt;
    const double meanX = double(sumX) / double(count), meanY = double(sumY) / double(count);
    // With u = n · (rawX − meanX), the slope per raw unit is n times the slope per u.
    auto axis = [&](double su, double sv, double sum) {
        const double a = (su * svv - sv * suv) / det * double(count);
        const double b = (sv * suu - su * suv) / det * double(count);
        const double c = sum / double(count) - a * meanX - b * meanY;
        return Axis{4 * a, 4 * b, 4 * c}; // quarter pixels
    };
    const Axis x = axis(sus, svs, sumS);
    const Axis y = axis(sut, svt, sumT);
    for (double slope : {x.a, x.b, y.a, y.b}) {
        if (!(std::fabs(slope * double(int64_t{1} << Calibration::kFractionBits)) <= kMostSlope))
            return std::nullopt;
    }
    for (double offset : {x.c, y.c}) {
        if (!(std::fabs(offset * double(int64_t{1} << Calibration::kFractionBits)) <= kMostOffset))
            return std::nullopt;
    }
    return Calibration{Fixed(x.a), Fixed(x.b), Fixed(x.c), Fixed(y.a), Fixed(y.b), Fixed(y.c)};
}

POINT CalibrationPoint(int index, LONG width, LONG height) {
    switch (index) {
    case 0:
        return POINT{width / 2, height / 2};
    case 1:
        return POINT{width / 8, height / 8};
    case 2:
        return POINT{width / 8, height - height / 8};
    case 3:
        return POINT{width - width / 8, height - height / 8};
    default:
        return POINT{width - width / 8, height / 8};
    }
}

} // namespace touch
