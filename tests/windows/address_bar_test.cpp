// The UI Automation address-bar reader where no automation class is registered, as under Wine:
// the reader is unavailable, and a lookup answers no address and frees the reader again.
#include <gtest/gtest.h>

#include <objbase.h>

#include <thread>

#include "browser_url/reader.hpp"
#include "platform/windows/uia_address_bar.hpp"
#include "platform/windows/window_system.hpp"
#include "test_process.hpp"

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

TEST(UiaAddressBar, LookupThroughTheWorkerFallsBackAtOnce) {
    wintest::TestWindow app(
        L"test_app.exe", L"--title-hex " + wintest::hex_units(L"Example Domain - Mozilla Firefox"));
    ASSERT_NE(app.window(), nullptr);
    browser_url::BrowserUrlReader reader([] { return make_uia_address_bar_reader(); });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(reader.lookup(window_id(app.window())), std::nullopt);
        EXPECT_FALSE(reader.lookup_busy());
    }
}

}  // namespace
}  // namespace velmor::platform::win32
