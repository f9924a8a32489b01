// The UI Automation address-bar reader where no automation class is registered, as under Wine:
// the reader reports itself unavailable.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "platform/windows/uia_address_bar.hpp"

namespace velmor::platform::win32 {
namespace {

TEST(UiaAddressBar, UnavailableWithoutTheAutomationClass) {
    std::unique_ptr<AddressBarReader> reader;
    HRESULT apartment_after = E_FAIL;
    std::thread([&] {
        reader = make_uia_address_bar_reader();
        // The failed attempt leaves the thread free to join an apartment of its own choosing.
        apartment_after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(apartment_after)) {
            CoUninitialize();
        }
    }).join();
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(apartment_after, S_OK);
}

}  // namespace
}  // namespace velmor::platform::win32
