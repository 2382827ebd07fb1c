/*
 * Decides the apartment from an environment variable alone; COM itself is not asked.
 */
#include "tests/integration/apartment.h"

#include <cstdlib>
#include <cstring>

namespace tvx::test {

bool InSingleThreadedApartment() {
  const char* apartment = std::getenv("TVX_TEST_APARTMENT");
  return apartment && std::strcmp(apartment, "sta") == 0;
}

}  // namespace tvx::test
