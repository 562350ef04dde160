// libcurl is opened the first time a request needs it, not when the program
// starts. Linked in, it and what it brings (OpenSSL, GnuTLS, LDAP, SASL, libssh2)
// cost every start some 25-35 ms of loading and relocating before the first
// line of the program ran, and so before the window could ask for its web
// process; no start-up step makes a request.
//
// The functions the program calls are defined here with libcurl's own names and
// forward to the library's, so the callers use the usual API. When the library
// cannot be opened, the calls that make a handle answer as libcurl does when it
// cannot (a null handle or CURLE_FAILED_INIT), and the callers' error paths say
// so.

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>

#include "platform/shared_library.hpp"

namespace {

enum Fn {
  kGlobalInit,
  kEasyInit,
  kEasySetopt,
  kEasyGetinfo,
  kEasyCleanup,
  kEasyStrerror,
  kSlistAppend,
  kSlistFreeAll,
  kFree,
  kMultiInit,
  kMultiAddHandle,
  kMultiRemoveHandle,
  kMultiPerform,
  kMultiPoll,
  kMultiInfoRead,
  kMultiCleanup,
  kUrl,
  kUrlCleanup,
  kUrlGet,
  kUrlSet,
};
constexpr const char* kNames[] = {
    "curl_global_init",   "curl_easy_init",     "curl_easy_setopt",      "curl_easy_getinfo",
    "curl_easy_cleanup",  "curl_easy_strerror", "curl_slist_append",     "curl_slist_free_all",
    "curl_free",          "curl_multi_init",    "curl_multi_add_handle", "curl_multi_remove_handle",
    "curl_multi_perform", "curl_multi_poll",    "curl_multi_info_read",  "curl_multi_cleanup",
    "curl_url",           "curl_url_cleanup",   "curl_url_get",          "curl_url_set",
};

dravelo::platform::LazySharedLibrary& curl() {
  static dravelo::platform::LazySharedLibrary library("libcurl.so.4", kNames);
  return library;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return curl().call(kGlobalInit, CURLE_FAILED_INIT, flags); }

CURL* curl_easy_init() { return curl().call<CURL*>(kEasyInit, nullptr); }

// The option's number tells the type of its value (libcurl's CURLOPTTYPE_*
// ranges), which is passed on as that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  auto f = curl().get<CURLcode(CURL*, CURLoption, ...)>(kEasySetopt);
  if (!f) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = f(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = f(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    result = f(handle, option, va_arg(args, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = f(handle, option, va_arg(args, curl_off_t));
  } else {
    result = f(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  auto f = curl().get<CURLcode(CURL*, CURLINFO, ...)>(kEasyGetinfo);
  if (!f) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode result = f(handle, info, va_arg(args, void*));
  va_end(args);
  return result;
}

const char* curl_easy_strerror(CURLcode code) {
  return curl().call<const char*>(kEasyStrerror, "libcurl cannot be opened", code);
}

void curl_easy_cleanup(CURL* handle) { curl().call_void(kEasyCleanup, handle); }

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().call<curl_slist*>(kSlistAppend, nullptr, list, text);
}

void curl_slist_free_all(curl_slist* list) { curl().call_void(kSlistFreeAll, list); }

void curl_free(void* p) { curl().call_void(kFree, p); }

CURLM* curl_multi_init() { return curl().call<CURLM*>(kMultiInit, nullptr); }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return curl().call(kMultiAddHandle, CURLM_INTERNAL_ERROR, multi, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return curl().call(kMultiRemoveHandle, CURLM_INTERNAL_ERROR, multi, handle);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return curl().call(kMultiPerform, CURLM_INTERNAL_ERROR, multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  return curl().call(kMultiPoll, CURLM_INTERNAL_ERROR, multi, extra, count, timeout_ms, ready);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return curl().call<CURLMsg*>(kMultiInfoRead, nullptr, multi, left);
}

CURLMcode curl_multi_cleanup(CURLM* multi) { return curl().call(kMultiCleanup, CURLM_INTERNAL_ERROR, multi); }

CURLU* curl_url() { return curl().call<CURLU*>(kUrl, nullptr); }

void curl_url_cleanup(CURLU* url) { curl().call_void(kUrlCleanup, url); }

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** out, unsigned int flags) {
  return curl().call(kUrlGet, CURLUE_OUT_OF_MEMORY, url, part, out, flags);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return curl().call(kUrlSet, CURLUE_OUT_OF_MEMORY, url, part, text, flags);
}

}  // extern "C"
