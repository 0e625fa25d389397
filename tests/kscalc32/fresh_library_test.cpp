// Commands given to a library that has not been started yet: this program
// runs nothing else first, so the catalogue is still empty.
#include <gtest/gtest.h>

#include "kscalc32.h"

namespace {

TEST(FreshLibrary, PowerModeBeforeInitIsKeptWithoutTouchingTheCatalogue) {
    int16_t word = 1;
    EXPECT_EQ(calcHandler(gnCM_POWER_MODE, gnCONFIG_SET, reinterpret_cast<intptr_t>(&word), nullptr), 0);
    word = 0;
    EXPECT_EQ(calcHandler(gnCM_POWER_MODE, gnCONFIG_GET, reinterpret_cast<intptr_t>(&word), nullptr), 0);
    EXPECT_EQ(word, 1);
}

}  // namespace
