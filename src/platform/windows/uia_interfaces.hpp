#pragma once
// The few UI Automation client interfaces the address-bar reader calls, declared here from the
// published interface definitions: the method order gives each one's slot in the vtable, so every
// method up to the last one used is declared, whether it is called or not.

#include <windows.h>

#include <oaidl.h>
#include <unknwn.h>

namespace velmor::platform::win32::uia {

// CLSID_CUIAutomation and IID_IUIAutomation.
inline constexpr GUID kAutomationClass = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
inline constexpr GUID kAutomationInterface = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

inline constexpr int kControlTypePropertyId = 30003;  // UIA_ControlTypePropertyId
inline constexpr int kValueValuePropertyId = 30045;   // UIA_ValueValuePropertyId
inline constexpr int kEditControlTypeId = 50004;      // UIA_EditControlTypeId
inline constexpr int kTreeScopeDescendants = 4;       // TreeScope_Descendants

// IUIAutomationCondition: only ever released.
struct Condition : IUnknown {};

// IUIAutomationElement, up to GetCurrentPropertyValue.
struct Element : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtime_id) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, Condition* condition,
                                                Element** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, Condition* condition,
                                              IUnknown** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int scope, Condition* condition,
                                                          IUnknown* cache_request,
                                                          Element** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int scope, Condition* condition,
                                                        IUnknown* cache_request,
                                                        IUnknown** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUnknown* cache_request,
                                                        Element** updated) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int property_id, VARIANT* value) = 0;
};

// IUIAutomation, up to CreatePropertyCondition.
struct Automation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements(Element* first, Element* second,
                                                      BOOL* same) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY* first, SAFEARRAY* second,
                                                        BOOL* same) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(Element** root) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND window, Element** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT point, Element** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(Element** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUnknown* cache_request,
                                                               Element** root) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(HWND window,
                                                                  IUnknown* cache_request,
                                                                  Element** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT point,
                                                                 IUnknown* cache_request,
                                                                 Element** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUnknown* cache_request,
                                                                  Element** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(Condition* condition, IUnknown** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUnknown** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUnknown** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUnknown** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(Condition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(Condition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(Condition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUnknown** cache_request) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(Condition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(Condition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(int property_id, VARIANT value,
                                                              Condition** condition) = 0;
};

}  // namespace velmor::platform::win32::uia
