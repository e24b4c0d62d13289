// Every test program of the skin kit runs on its own Xvfb.
#include "tests/support/xvfb_session.h"

namespace {
[[maybe_unused]] testing::Environment* const g_display =
    testing::AddGlobalTestEnvironment(new vemlo::test::XvfbEnvironment());
}
