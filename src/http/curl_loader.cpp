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
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

struct CurlApi {
  bool loaded = false;
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  void (*free)(void*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
};

template <typename F>
bool bind(void* library, const char* name, F*& out) {
  out = reinterpret_cast<F*>(dlsym(library, name));
  return out != nullptr;
}

const CurlApi& api() {
  static CurlApi a{};
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      std::fprintf(stderr, "libcurl cannot be opened: %s\n", dlerror());
      return;
    }
    a.loaded =
        bind(library, "curl_global_init", a.global_init) && bind(library, "curl_easy_init", a.easy_init) &&
        bind(library, "curl_easy_setopt", a.easy_setopt) && bind(library, "curl_easy_getinfo", a.easy_getinfo) &&
        bind(library, "curl_easy_cleanup", a.easy_cleanup) && bind(library, "curl_easy_strerror", a.easy_strerror) &&
        bind(library, "curl_slist_append", a.slist_append) && bind(library, "curl_slist_free_all", a.slist_free_all) &&
        bind(library, "curl_free", a.free) && bind(library, "curl_multi_init", a.multi_init) &&
        bind(library, "curl_multi_add_handle", a.multi_add_handle) &&
        bind(library, "curl_multi_remove_handle", a.multi_remove_handle) &&
        bind(library, "curl_multi_perform", a.multi_perform) && bind(library, "curl_multi_poll", a.multi_poll) &&
        bind(library, "curl_multi_info_read", a.multi_info_read) &&
        bind(library, "curl_multi_cleanup", a.multi_cleanup) && bind(library, "curl_url", a.url) &&
        bind(library, "curl_url_cleanup", a.url_cleanup) && bind(library, "curl_url_get", a.url_get) &&
        bind(library, "curl_url_set", a.url_set);
    if (!a.loaded) std::fprintf(stderr, "libcurl lacks a function the program uses: %s\n", dlerror());
  });
  return a;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return api().loaded ? api().global_init(flags) : CURLE_FAILED_INIT; }

CURL* curl_easy_init() { return api().loaded ? api().easy_init() : nullptr; }

// The option's number tells the type of its value (libcurl's CURLOPTTYPE_*
// ranges), which is passed on as that type.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = api().easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = api().easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    result = api().easy_setopt(handle, option, va_arg(args, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = api().easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    result = api().easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every kind of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!api().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode result = api().easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return result;
}

void curl_easy_cleanup(CURL* handle) {
  if (api().loaded) api().easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  return api().loaded ? api().easy_strerror(code) : "libcurl cannot be opened";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return api().loaded ? api().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (api().loaded) api().slist_free_all(list);
}

void curl_free(void* p) {
  if (api().loaded) api().free(p);
}

CURLM* curl_multi_init() { return api().loaded ? api().multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
  return api().loaded ? api().multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
  return api().loaded ? api().multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return api().loaded ? api().multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeout_ms, int* ready) {
  return api().loaded ? api().multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return api().loaded ? api().multi_info_read(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) { return api().loaded ? api().multi_cleanup(multi) : CURLM_INTERNAL_ERROR; }

CURLU* curl_url() { return api().loaded ? api().url() : nullptr; }

void curl_url_cleanup(CURLU* url) {
  if (api().loaded) api().url_cleanup(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** out, unsigned int flags) {
  return api().loaded ? api().url_get(url, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return api().loaded ? api().url_set(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
