#pragma once

#include <cstdint>

// One neighbour offset: dx the column step, dy the row step, each -1, 0 or 1.
struct Offset {
    int32_t dx = 0;
    int32_t dy = 0;
    friend bool operator==(Offset, Offset) = default;
};

// Angles are whole degrees from the direction of growing columns toward growing rows; rows grow
// downward, so 0 points right and 90 down on the screen. pi is taken as 3.141592654, not the
// exact value, and that choice decides which way the boundary headings fall.
constexpr long double kPi = 3.141592654L;
constexpr long double kRadiansToDegrees = 57.29577950560105L;

// Round(atan2(dy, dx) in degrees), -180..180; atan2(0, 0) gives 0.
int32_t roundedDegrees(int32_t dx, int32_t dy);

// The radians of a heading: the product formed in extended precision, stored as a double.
double headingRadians(int32_t headingDegrees);

// (Round(cos a), Round(sin a)) for the heading's radians a: the random walk's step and the
// direction of an agent's heading stroke. Never (0, 0).
Offset headingStep(int32_t headingDegrees);

// Adds 360 once if below 0, then subtracts 360 once if above 360.
void NormalizeAngle(double &angle);
