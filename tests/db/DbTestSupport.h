#pragma once

#include "fixture/CompanyFixture.h"
#include "support/FirebirdServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
