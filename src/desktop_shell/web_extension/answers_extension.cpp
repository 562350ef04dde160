// Loaded by WebKit into the window's web process. It hands large answers of
// the host to the page: the host lays an answer out in a sealed memory file
// and sends its descriptor, and the strings are made here straight from that
// memory. Through the engine's message reply the same text would be
// serialised in the host, copied across and rebuilt character by character,
// several times the cost of the command itself for a patch of a few MB.
//
// Messages from the host (user messages to the page):
//   "dravelo-answer" (t token, at lengths) + one file descriptor
//     The file holds the items of the answer ([envelope, marker, part…]) one
//     after another, UTF-8, of the given byte lengths; each becomes a string.
//     The page's bridge receives them through
//     window.__DRAVELO_SHARED__(token, items), or null in place of the items
//     when the message cannot be read.
// Messages to the host:
//   "dravelo-extension-ready" once the page exists, so that the host sends
//   answers this way only to a web process that has this extension.
//
// Answers go only into the application's own pages: the origin comes from the
// host with the extension's initialisation data.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>

namespace {

std::string app_origin_prefix;

struct Mapping {
  void* data = MAP_FAILED;
  size_t size = 0;
  ~Mapping() {
    if (data != MAP_FAILED) munmap(data, size);
  }
};

bool in_application_page(WebKitWebPage* page) {
  const char* uri = webkit_web_page_get_uri(page);
  return !app_origin_prefix.empty() && uri && std::string(uri).rfind(app_origin_prefix, 0) == 0;
}

JSCValue* string_from(JSCContext* context, const char* data, uint64_t size) {
  GBytes* bytes = g_bytes_new_static(data, size);
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

// The answer's items as the page's values, or null when the message does not
// hold what it says.
JSCValue* read_answer(JSCContext* context, GVariant* items, GUnixFDList* fds) {
  // Every length is checked against the file before anything is read.
  gsize count = 0;
  const auto* lengths = static_cast<const guint64*>(g_variant_get_fixed_array(items, &count, sizeof(guint64)));
  uint64_t total = 0;
  bool sane = count > 0;
  for (gsize i = 0; i < count; ++i) {
    if (lengths[i] > UINT64_MAX - total) sane = false;
    total += lengths[i];
  }

  int fd = fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (fd < 0) return jsc_value_new_null(context);
  struct stat st {};
  Mapping map;
  if (sane && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == total && total > 0) {
    map.size = total;
    map.data = mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  }
  close(fd);
  if (map.data == MAP_FAILED) return jsc_value_new_null(context);

  const char* at = static_cast<const char*>(map.data);
  GPtrArray* values = g_ptr_array_new_full(static_cast<guint>(count), g_object_unref);
  for (gsize i = 0; i < count; ++i) {
    g_ptr_array_add(values, string_from(context, at, lengths[i]));
    at += lengths[i];
  }
  JSCValue* answer = jsc_value_new_array_from_garray(context, values);
  g_ptr_array_unref(values);
  return answer;
}

void deliver_answer(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(tat)"))) return;
  guint64 token = 0;
  GVariant* items = nullptr;
  g_variant_get(params, "(t@at)", &token, &items);
  // The main frame's accessor is marked deprecated (frames of other sites
  // will live in other processes), with nothing in its place; the
  // application's page is one frame of one site.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  JSCContext* context = webkit_frame_get_js_context(frame);
  // A message that cannot be read still answers the waiting call, with null.
  JSCValue* answer = read_answer(context, items, webkit_user_message_get_fd_list(message));
  g_variant_unref(items);

  JSCValue* receive = jsc_context_get_value(context, "__DRAVELO_SHARED__");
  if (jsc_value_is_function(receive)) {
    JSCValue* id = jsc_value_new_number(context, static_cast<double>(token));
    JSCValue* result = jsc_value_function_call(receive, JSC_TYPE_VALUE, id, JSC_TYPE_VALUE, answer, G_TYPE_NONE);
    if (result) g_object_unref(result);
    g_object_unref(id);
  }
  g_object_unref(receive);
  g_object_unref(answer);
  g_object_unref(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "dravelo-answer") != 0) return FALSE;
  if (in_application_page(page)) deliver_answer(page, message);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("dravelo-extension-ready", nullptr), nullptr,
                                       nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  GVariant* data = const_cast<GVariant*>(user_data);
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  app_origin_prefix = std::string(g_variant_get_string(data, nullptr)) + "/";
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
