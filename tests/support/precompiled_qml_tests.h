#pragma once

// The tests' headers plus the screens' (for the tests that load QML).

#include "precompiled_tests.h"
#include "precompiled_ui.h"

#include <QtQuick/QtQuick>
