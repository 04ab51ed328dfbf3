#pragma once

#include <QtTest>

// Compares two enum values by their raw text. (QCOMPARE on an enum that has a
// free toString(E) picks that function through argument lookup and fails to
// build, so compare the texts, which also reads better on failure.)
#define QCOMPARE_ENUM(actual, expected) QCOMPARE(toString(actual), toString(expected))
