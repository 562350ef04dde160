// A library opened on first use: its functions found and callable, and a
// library or a name that is missing leaving every function null.
#include <gtest/gtest.h>

#include <string>

#include "platform/shared_library.hpp"

namespace dravelo {
namespace {

constexpr const char* kZlib[] = {"zlibVersion", "crc32"};
constexpr const char* kZlibAndAMissingName[] = {"zlibVersion", "no_such_function_here"};

TEST(SharedLibrary, FunctionsAreFoundAndCallable) {
  platform::LazySharedLibrary zlib("libz.so.1", kZlib);
  ASSERT_TRUE(zlib.loaded());
  auto version = zlib.get<const char*()>(0);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  auto crc = zlib.get<unsigned long(unsigned long, const unsigned char*, unsigned)>(1);
  const unsigned char text[] = "123456789";
  EXPECT_EQ(crc(0, text, 9), 0xCBF43926UL);  // the CRC-32 check value
  EXPECT_EQ(zlib.call<unsigned long>(1, 0UL, 0UL, static_cast<const unsigned char*>(text), 9U), 0xCBF43926UL);
  EXPECT_EQ(zlib.function(2), nullptr);  // past the names given
}

TEST(SharedLibrary, AMissingLibraryOrNameLeavesEveryFunctionNull) {
  platform::LazySharedLibrary missing_library("libdravelo-no-such-library.so.0", kZlib);
  platform::LazySharedLibrary missing_name("libz.so.1", kZlibAndAMissingName);
  for (auto* library : {&missing_library, &missing_name}) {
    EXPECT_FALSE(library->loaded());
    EXPECT_EQ(library->function(0), nullptr);
    EXPECT_EQ(library->function(1), nullptr);
    // Calls answer what they were told to answer without the library.
    EXPECT_STREQ(library->call<const char*>(0, "none"), "none");
    library->call_void(1, 0UL);
  }
}

}  // namespace
}  // namespace dravelo
