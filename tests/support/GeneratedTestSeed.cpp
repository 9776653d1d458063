/*
 * Sets RC_PARAMS with overwrite off, so a caller's value wins.
 */
#include "support/GeneratedTestSeed.h"

#include <cstdlib>

namespace GeneratedTestSeed {

void applyDefault()
{
    setenv("RC_PARAMS", kDefaultParams, 0);
}

} // namespace GeneratedTestSeed
