import QtQuick

// A spring given as a response time (seconds) and a damping fraction.
// Qt's spring steps its velocity every 16 ms (v += spring·Δ − damping·v), so a unit
// mass with stiffness (2π / response)² and damping 4π·fraction / response maps to
// spring = stiffness · 0.016 and damping = damping coefficient · 0.016.
SpringAnimation {
    property real response: 0.55
    property real dampingFraction: 0.825

    spring: Math.pow(2 * Math.PI / response, 2) * 0.016
    damping: Math.min(1, 4 * Math.PI * dampingFraction / response * 0.016)
    epsilon: 0.001
}
