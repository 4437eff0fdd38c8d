#pragma once

// The program's core headers plus what the screens' sources add.

#include "precompiled_core.h"

#include <QtGui/QtGui>
#include <QtQml/QtQml>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
