// Generated (RapidCheck) tests draw their cases from a fixed seed and count
// unless RC_PARAMS says otherwise, so a test run is repeatable; a long run
// with fresh seeds sets RC_PARAMS itself (see the README).
#pragma once

namespace GeneratedTestSeed {

// The seed and case count every test binary uses when RC_PARAMS is unset.
constexpr const char* kDefaultParams = "seed=20261217 max_success=100 verbose_progress=0";

// Sets RC_PARAMS to kDefaultParams when the environment does not name one.
// Called by the test mains before the first test runs.
void applyDefault();

} // namespace GeneratedTestSeed
