#include "platform/windows/uia_address_bar.hpp"

#include <windows.h>

#include <objbase.h>
#include <oleauto.h>

#include "platform/windows/uia_interfaces.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/window_system.hpp"

namespace velmor::platform::win32 {
namespace {

// Releases a COM object obtained on the way, on every path.
template <typename T>
class ComRef {
  public:
    ComRef() = default;
    explicit ComRef(T* object) : object_(object) {}
    ~ComRef() {
        if (object_ != nullptr) {
            object_->Release();
        }
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T** out() { return &object_; }

  private:
    T* object_ = nullptr;
};

class UiaAddressBarReader final : public AddressBarReader {
  public:
    explicit UiaAddressBarReader(uia::Automation* automation) : automation_(automation) {}
    ~UiaAddressBarReader() override {
        automation_->Release();
        CoUninitialize();
    }
    UiaAddressBarReader(const UiaAddressBarReader&) = delete;
    UiaAddressBarReader& operator=(const UiaAddressBarReader&) = delete;

    std::optional<std::string> address_bar_text(WindowId window) override {
        ComRef<uia::Element> element;
        if (FAILED(automation_->ElementFromHandle(window_handle(window), element.out())) ||
            element.get() == nullptr) {
            return std::nullopt;
        }
        VARIANT edit;
        VariantInit(&edit);
        edit.vt = VT_I4;
        edit.lVal = uia::kEditControlTypeId;
        ComRef<uia::Condition> condition;
        const HRESULT created = automation_->CreatePropertyCondition(uia::kControlTypePropertyId,
                                                                     edit, condition.out());
        VariantClear(&edit);
        if (FAILED(created) || condition.get() == nullptr) {
            return std::nullopt;
        }
        ComRef<uia::Element> found;
        if (FAILED(element->FindFirst(uia::kTreeScopeDescendants, condition.get(), found.out())) ||
            found.get() == nullptr) {
            return std::nullopt;
        }
        VARIANT value;
        VariantInit(&value);
        std::optional<std::string> text;
        if (SUCCEEDED(found->GetCurrentPropertyValue(uia::kValueValuePropertyId, &value)) &&
            value.vt == VT_BSTR) {
            // A null BSTR is the empty text.
            text = value.bstrVal == nullptr
                       ? std::string()
                       : to_utf8_lossy(value.bstrVal, SysStringLen(value.bstrVal));
        }
        VariantClear(&value);
        return text;
    }

  private:
    uia::Automation* automation_;
};

}  // namespace

std::unique_ptr<AddressBarReader> make_uia_address_bar_reader() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return nullptr;
    }
    uia::Automation* automation = nullptr;
    const HRESULT created =
        CoCreateInstance(uia::kAutomationClass, nullptr, CLSCTX_ALL, uia::kAutomationInterface,
                         reinterpret_cast<void**>(&automation));
    if (FAILED(created) || automation == nullptr) {
        CoUninitialize();
        return nullptr;
    }
    return std::make_unique<UiaAddressBarReader>(automation);
}

}  // namespace velmor::platform::win32
