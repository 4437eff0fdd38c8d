#pragma once

// Headers that every test program parses; compiled once for all the tests of one kind.

#include "precompiled_core.h"

#include <QtHttpServer/QHttpServer>
#include <QtHttpServer/QHttpServerResponse>
#include <QtTest/QtTest>
