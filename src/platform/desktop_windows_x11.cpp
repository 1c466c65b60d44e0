// The desktop API's windows on X11, the way the Skype clients for Linux and
// their libraries used it:
// - a registered message is an interned atom and travels as a format-32
//   ClientMessage to the target window, wparam and lparam in its data;
// - a text travels as format-8 ClientMessages of 20 bytes, the first of type
//   SKYPECONTROLAPI_MESSAGE_BEGIN, the rest SKYPECONTROLAPI_MESSAGE, the NUL
//   sent too, the event's window field naming the sender;
// - classes, titles and owning processes are WM_CLASS, _NET_WM_NAME and
//   _NET_WM_PID; closing is WM_DELETE_WINDOW;
// - who really owns a window comes from the X-Resource extension's client-id
//   query: the server's record of the connecting process, which a client
//   cannot set (unlike _NET_WM_PID).
// Windows stay unmapped: events sent to them with an empty event mask go to
// the client that created them.
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "platform/desktop_windows.h"
#include "platform/diagnostics.h"
#include "platform/message_loop.h"
#include "platform/text_framing.h"

namespace dravenly::platform {
namespace {

constexpr size_t kChunkBytes = TextFraming::kChunkBytes;
constexpr uint32_t kIconicState = 3;
// Skipped texts are reported, but a flood of them must not flood the log.
constexpr int kMaxSkipReports = 20;

template <typename Reply>
struct Freed {
  Reply* reply;
  ~Freed() { std::free(reply); }
  Reply* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

// Implements DesktopWindows over one xcb connection. A request that needs an answer blocks until
// its reply arrives, and every such wait then schedules a drain, because events read meanwhile sit
// in xcb's queue. ClientMessages reach ProcessEvents from the socket watch or from that drain, and
// are dispatched to the handlers kept in own_.
class X11DesktopWindows final : public DesktopWindows {
 public:
  // Connects to the display that DISPLAY names; xcb sets screen_number to its default screen,
  // whose root is found by stepping the roots iterator. The text atoms are interned here so that
  // incoming events can be compared without a round trip. The socket is watched last, once every
  // field ProcessEvents uses is set.
  explicit X11DesktopWindows(MessageLoop& loop)
      : loop_(loop), framing_([this](uint32_t sender) { return AcceptsTextFrom(sender); }) {
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_)) {
      // The destructor does not run when the constructor throws, so the failed connection has to
      // be released here.
      xcb_disconnect(connection_);
      throw std::runtime_error("Cannot connect to the X server (is DISPLAY set?)");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    screen_ = screens.data;
    begin_ = Intern("SKYPECONTROLAPI_MESSAGE_BEGIN");
    continued_ = Intern("SKYPECONTROLAPI_MESSAGE");
    CheckResourceExtension();
    fd_ = xcb_get_file_descriptor(connection_);
    loop_.WatchReadable(fd_, [this] { ProcessEvents(); });
  }

  // Stops the watch first so that no event callback runs during teardown. It flushes so the
  // destroy requests reach the server before the connection closes. Releasing alive_ with the
  // object turns any drain task still posted into a no-op.
  ~X11DesktopWindows() override {
    loop_.Unwatch(fd_);
    for (const auto& [window, handlers] : own_) xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }

  // The id is the server's atom for the name, so every client that registers the same name gets
  // the same id.
  uint32_t RegisterMessage(std::string_view name) override { return Intern(name); }

  // Creates a 1x1 window on the root that is never mapped, and labels it so that other clients can
  // find and describe it. WM_CLASS holds class_name as both instance and class, each with its NUL;
  // for example "Api" gives the 8 bytes Api\0Api\0. Listing WM_DELETE_WINDOW in WM_PROTOCOLS lets
  // a Close from another client reach on_close.
  DesktopWindow CreateWindow(std::string_view class_name, std::string_view title,
                             DesktopWindowHandlers handlers) override {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    // Owns one reply that xcb allocated with malloc and frees it when it leaves scope, so an early
    // return cannot leak it. A null reply from a failed request tests false, and freeing it does
    // nothing.
    std::string wm_class(class_name);
    wm_class += '\0';
    wm_class += class_name;
    wm_class += '\0';
    SetProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wm_class.size(), wm_class.data());
    SetTitle(window, title);
    const uint32_t pid = static_cast<uint32_t>(getpid());
    SetProperty(window, Intern("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const xcb_atom_t protocols[] = {Intern("WM_DELETE_WINDOW")};
    SetProperty(window, Intern("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, protocols);
    Sync();
    // Storing the handlers after Sync loses nothing: ProcessEvents runs only from the loop, so no
    // event is dispatched before the id is returned.
    own_[window] = std::move(handlers);
    return window;
  }

  void DestroyWindow(DesktopWindow window) override {
    // Ids that are not in own_ are ignored, so this call destroys only windows created by
    // CreateWindow.
    if (own_.erase(window) == 0) return;
    xcb_destroy_window(connection_, window);
    Sync();
  }

  // Both properties get the same bytes, typed UTF8_STRING and STRING, so readers of either one see
  // the title. Describe prefers _NET_WM_NAME.
  void SetTitle(DesktopWindow window, std::string_view title) override {
    SetProperty(window, Intern("_NET_WM_NAME"), Intern("UTF8_STRING"), 8, title.size(), title.data());
    SetProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(), title.data());
    Sync();
  }

  bool PostMessage(DesktopWindow target, uint32_t message, uint32_t wparam, uint32_t lparam) override {
    const uint32_t data[5] = {wparam, lparam, 0, 0, 0};
    // With checked delivery, a target that no longer exists makes the server return an error,
    // which becomes false. The window field is the target itself, which the receiving side looks
    // up among its own windows.
    return SendClientMessage(target, target, message, 32, data, Delivery::Checked);
  }

  void Broadcast(uint32_t message, uint32_t wparam, uint32_t lparam) override {
    const uint32_t data[5] = {wparam, lparam, 0, 0, 0};
    // Sends are unchecked, so a window that vanishes meanwhile costs no round trip and causes no
    // failure. Receivers drop messages for windows they do not own, and a single flush sends the
    // whole batch.
    for (DesktopWindow target : TopLevelIds())
      SendClientMessage(target, target, message, 32, data, Delivery::Unchecked);
    xcb_flush(connection_);
  }

  // Sends the text plus its NUL in zero-padded chunks, with from in the window field so the
  // receiver can tell senders apart. "abc" is 4 bytes and goes as one BEGIN chunk. A 25-byte text
  // becomes 26 bytes: a BEGIN chunk of 20, then a continuation of 6 bytes followed by 14 zeros.
  bool SendCopyData(DesktopWindow from, DesktopWindow target, std::string_view text) override {
    std::string bytes(text);
    bytes += '\0';
    for (size_t pos = 0; pos < bytes.size(); pos += kChunkBytes) {
      char chunk[kChunkBytes] = {};
      std::memcpy(chunk, bytes.data() + pos, std::min(kChunkBytes, bytes.size() - pos));
      const bool first = pos == 0;
      // The first chunk tells whether the target exists; the rest follow it.
      const bool sent = SendClientMessage(target, from, first ? begin_ : continued_, 8, chunk,
                                          first ? Delivery::Checked : Delivery::Unchecked);
      if (first && !sent) return false;
    }
    xcb_flush(connection_);
    return true;
  }

  std::vector<DesktopWindowInfo> TopLevelWindows() override {
    std::vector<DesktopWindowInfo> infos;
    for (DesktopWindow window : TopLevelIds())
      if (auto info = Describe(window)) infos.push_back(std::move(*info));
    return infos;
  }

  std::optional<DesktopWindowInfo> Describe(DesktopWindow window) override {
    if (window == 0) return std::nullopt;
    // All four requests go out before any reply is awaited, so they share one round trip.
    // long_length counts 32-bit units, so up to 1024 bytes of WM_CLASS and up to 4096 bytes of
    // each title are read.
    auto class_cookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    auto name_cookie =
        xcb_get_property(connection_, 0, window, Intern("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    auto old_name_cookie =
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    auto pid_cookie =
        xcb_get_property(connection_, 0, window, Intern("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1);
    xcb_generic_error_t* error = nullptr;
    // Only the WM_CLASS request has its error taken. A window that no longer exists fails it,
    // while a window that lacks the property still gets a reply whose value is empty.
    Freed<xcb_get_property_reply_t> wm_class{xcb_get_property_reply(connection_, class_cookie, &error)};
    std::free(error);
    Freed<xcb_get_property_reply_t> name{xcb_get_property_reply(connection_, name_cookie, nullptr)};
    Freed<xcb_get_property_reply_t> old_name{xcb_get_property_reply(connection_, old_name_cookie, nullptr)};
    Freed<xcb_get_property_reply_t> pid{xcb_get_property_reply(connection_, pid_cookie, nullptr)};
    ScheduleDrain();
    if (!wm_class) return std::nullopt;  // the window is gone
    DesktopWindowInfo info;
    info.window = window;
    const std::string classes = PropertyText(wm_class.reply);
    // WM_CLASS is laid out as instance NUL class NUL, and the second part is taken. For
    // "term\0Term\0", nul is 4 and the next NUL is at 9, which gives substr(5, 4) = "Term". With
    // no NUL at all, the whole value is used.
    const size_t nul = classes.find('\0');
    info.class_name =
        nul == std::string::npos ? classes : classes.substr(nul + 1, classes.find('\0', nul + 1) - nul - 1);
    info.title = name && xcb_get_property_value_length(name.reply) > 0
                     ? PropertyText(name.reply)
                     : (old_name ? PropertyText(old_name.reply) : "");
    // The PID is read only when the value is exactly 4 bytes; otherwise info.pid keeps whatever
    // DesktopWindowInfo sets.
    if (pid && xcb_get_property_value_length(pid.reply) == 4)
      info.pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(pid.reply)));
    return info;
  }

  // Takes the owner from the server's record of the client, not from the window's properties. The
  // result is 0 when the owner is unknown: a null window, a server without client-id queries, a
  // window that is gone, or a client that is not local. Both requests go out before either reply
  // is awaited.
  pid_t OwnerProcess(DesktopWindow window) override {
    if (window == 0 || !has_client_ids_) return 0;
    // A client id names whichever client holds that id range, so the window
    // must exist for the answer to be about it.
    auto exists_cookie = xcb_get_window_attributes(connection_, window);
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto ids_cookie = xcb_res_query_client_ids(connection_, 1, &spec);
    xcb_generic_error_t* error = nullptr;
    Freed<xcb_get_window_attributes_reply_t> exists{
        xcb_get_window_attributes_reply(connection_, exists_cookie, &error)};
    std::free(error);
    error = nullptr;
    Freed<xcb_res_query_client_ids_reply_t> ids{
        xcb_res_query_client_ids_reply(connection_, ids_cookie, &error)};
    std::free(error);
    ScheduleDrain();
    if (!exists || !ids) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.reply); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
      // Only a LOCAL_CLIENT_PID value of length 4 is read, as one 32-bit PID, and the first such
      // value answers.
      if (it.data->spec.mask != XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID || it.data->length != 4) continue;
      return static_cast<pid_t>(*xcb_res_client_id_value_value(it.data));
    }
    return 0;  // not a local client: the server knows no process
  }

  // The request goes to the window with an empty event mask, and its creator decides whether to
  // close. On one of our own windows it reaches on_close through HandleClientMessage. Because the
  // send is unchecked, nothing tells whether it arrived.
  void Close(DesktopWindow window) override {
    const uint32_t data[5] = {Intern("WM_DELETE_WINDOW"), XCB_CURRENT_TIME, 0, 0, 0};
    SendClientMessage(window, window, Intern("WM_PROTOCOLS"), 32, data, Delivery::Unchecked);
    xcb_flush(connection_);
  }

  void Minimise(DesktopWindow window) override {
    const uint32_t data[5] = {kIconicState, 0, 0, 0, 0};
    SendToRoot(window, Intern("WM_CHANGE_STATE"), data);
  }

  // Makes two requests: _NET_ACTIVE_WINDOW for an EWMH window manager, and a direct raise to the
  // top of the stack.
  void BringToForeground(DesktopWindow window) override {
    const uint32_t data[5] = {2, XCB_CURRENT_TIME, 0, 0, 0};  // 2: asked for by the user's tool
    SendToRoot(window, Intern("_NET_ACTIVE_WINDOW"), data);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection_);
  }

  // Stores a window id on the root under the given property so that PublishedWindow in any client
  // can read it back. A window of 0 removes the property instead.
  void PublishWindow(std::string_view property, DesktopWindow window) override {
    if (window == 0) {
      xcb_delete_property(connection_, screen_->root, Intern(property));
    } else {
      SetProperty(screen_->root, Intern(property), XCB_ATOM_WINDOW, 32, 1, &window);
    }
    Sync();
  }

  DesktopWindow PublishedWindow(std::string_view property) override {
    auto cookie = xcb_get_property(connection_, 0, screen_->root, Intern(property), XCB_ATOM_WINDOW, 0, 1);
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection_, cookie, nullptr)};
    ScheduleDrain();
    // Returns 0 when the property is missing, has a type other than WINDOW (such a reply carries
    // no value), or is not exactly one id long.
    if (!reply || xcb_get_property_value_length(reply.reply) != 4) return 0;
    return *static_cast<uint32_t*>(xcb_get_property_value(reply.reply));
  }

 private:
  // Checked waits for the server's verdict, one round trip per event. Unchecked only queues the
  // request, and the caller flushes.
  enum class Delivery { Checked, Unchecked };

  // The client-id query came with version 1.2 of the extension. Without it
  // no window can be proven to belong to a process, so none is.
  void CheckResourceExtension() {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_res_id);
    if (extension && extension->present) {
      Freed<xcb_res_query_version_reply_t> version{
          xcb_res_query_version_reply(connection_, xcb_res_query_version(connection_, 1, 2), nullptr)};
      // The server reports its own version: 1.1 gives false; 1.2, 1.4 and 2.0 give true. A failed
      // query also leaves the flag false.
      has_client_ids_ = version && (version->server_major > 1 ||
                                    (version->server_major == 1 && version->server_minor >= 2));
    }
    if (!has_client_ids_)
      ReportWarning("The X server cannot tell which process owns a window (X-Resource 1.2 is missing)");
  }

  // This is the filter framing_ applies to each sender. When no window of ours takes texts, every
  // text is refused; a taker without accepts_text_from accepts any sender.
  bool AcceptsTextFrom(DesktopWindow sender) {
    const DesktopWindowHandlers* taker = TextTaker();
    return taker && (!taker->accepts_text_from || taker->accepts_text_from(sender));
  }

  // Texts arrive for the process, not for a window: the first window of
  // ours that takes texts gets them.
  DesktopWindowHandlers* TextTaker() {
    // own_ is ordered by window id, so the "first" taker is the one with the lowest id.
    for (auto& [window, handlers] : own_)
      if (handlers.on_copy_data) return &handlers;
    return nullptr;
  }

  void ReportSkip(const std::string& text) {
    // Logs at most kMaxSkipReports texts, then one notice. With a limit of 20, calls 1 to 20 log
    // their text, call 21 raises the count to 21 and logs the notice, and later calls return at
    // once.
    if (skip_reports_ > kMaxSkipReports) return;
    ++skip_reports_;
    ReportWarning(skip_reports_ > kMaxSkipReports ? "Further skipped texts are not reported" : text);
  }

  // Waits until the server has carried out everything sent so far, so that
  // other clients see a window's class, title or a published property as
  // soon as the call returns.
  void Sync() {
    // GetInputFocus changes nothing, and its reply comes only after every earlier request has been
    // handled, so waiting for it acts as a barrier.
    Freed<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)};
    ScheduleDrain();
  }

  // Caches every answer, including XCB_ATOM_NONE from a failed request, so each name costs at most
  // one round trip. Because only_if_exists is 0, an unknown name is created.
  xcb_atom_t Intern(std::string_view name) {
    const auto cached = atoms_.find(std::string(name));
    if (cached != atoms_.end()) return cached->second;
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.data());
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection_, cookie, nullptr)};
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    atoms_.emplace(std::string(name), atom);
    return atom;
  }

  // Replaces the whole property. count is in elements of the given format, for example 8 bytes for
  // "Api\0Api\0" or 1 for a 32-bit PID.
  void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint8_t format, size_t count,
                   const void* data) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, format,
                        static_cast<uint32_t>(count), data);
  }

  static std::string PropertyText(xcb_get_property_reply_t* reply) {
    // Keeps the value's bytes exactly, embedded NULs included, and assumes no terminator.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                       static_cast<size_t>(xcb_get_property_value_length(reply)));
  }

  // The event is sent with an empty event mask, and kChunkBytes raw bytes of data are copied
  // whatever the format. Every buffer passed here has that size: five 32-bit words or one text
  // chunk. destination and the window field differ only for texts, where the window field carries
  // the sender.
  bool SendClientMessage(xcb_window_t destination, xcb_window_t window_field, xcb_atom_t type, uint8_t format,
                         const void* data, Delivery delivery) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = format;
    event.window = window_field;
    event.type = type;
    std::memcpy(event.data.data8, data, kChunkBytes);
    const char* raw = reinterpret_cast<const char*>(&event);
    if (delivery == Delivery::Unchecked) {
      xcb_send_event(connection_, 0, destination, XCB_EVENT_MASK_NO_EVENT, raw);
      return true;
    }
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_send_event_checked(connection_, 0, destination, XCB_EVENT_MASK_NO_EVENT, raw));
    ScheduleDrain();
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
  }

  // Requests meant for a window manager go to the root with both substructure masks, as EWMH
  // prescribes; the window field names the window to act on.
  void SendToRoot(xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(connection_, 0, screen_->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  // The root's children and, under a window manager, the client windows it
  // has put into frames.
  std::vector<DesktopWindow> TopLevelIds() {
    std::vector<DesktopWindow> ids;
    auto tree_cookie = xcb_query_tree(connection_, screen_->root);
    auto clients_cookie =
        xcb_get_property(connection_, 0, screen_->root, Intern("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096);
    Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(connection_, tree_cookie, nullptr)};
    Freed<xcb_get_property_reply_t> clients{xcb_get_property_reply(connection_, clients_cookie, nullptr)};
    ScheduleDrain();
    // Children come first. Entries of _NET_CLIENT_LIST (up to 4096 ids) are appended after a
    // linear search shows they are not already present, and a failed query leaves only the other
    // part.
    if (tree) {
      const xcb_window_t* children = xcb_query_tree_children(tree.reply);
      ids.assign(children, children + xcb_query_tree_children_length(tree.reply));
    }
    if (clients) {
      const auto* listed = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.reply));
      const int count = xcb_get_property_value_length(clients.reply) / 4;
      for (int i = 0; i < count; ++i)
        if (std::find(ids.begin(), ids.end(), listed[i]) == ids.end()) ids.push_back(listed[i]);
    }
    return ids;
  }

  // Replies read while waiting may have queued events without the socket
  // becoming readable again; make sure the loop looks at them.
  void ScheduleDrain() {
    // At most one drain task is pending at a time. The flag is cleared inside the task before
    // ProcessEvents runs, so a drain whose handlers block on replies again can schedule the next
    // one.
    if (drain_scheduled_) return;
    drain_scheduled_ = true;
    // The desktop may be gone by the time the loop runs the task.
    loop_.PostTask([this, alive = std::weak_ptr<void>(alive_)] {
      if (alive.expired()) return;
      drain_scheduled_ = false;
      ProcessEvents();
    });
  }

  void ProcessEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The high bit of response_type only marks an event that came through SendEvent, so masking
      // it lets sent ClientMessages be handled. A broken connection is reported once and its
      // socket unwatched, so the loop stops waking on it.
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
        HandleClientMessage(*reinterpret_cast<xcb_client_message_event_t*>(event));
      std::free(event);
    }
    if (xcb_connection_has_error(connection_) && !reported_loss_) {
      reported_loss_ = true;
      loop_.Unwatch(fd_);
      ReportWarning("The connection to the X server was lost");
    }
  }

  // Text chunks are taken whatever window they name, since texts are meant for the process. Other
  // messages need format 32 and one of our windows. WM_DELETE_WINDOW goes to on_close; anything
  // else goes to on_message as type, wparam and lparam from the first two words.
  void HandleClientMessage(const xcb_client_message_event_t& event) {
    if (event.format == 8 && (event.type == begin_ || event.type == continued_)) {
      ReceiveChunk(event);
      return;
    }
    if (event.format != 32) return;
    const auto own = own_.find(event.window);
    if (own == own_.end()) return;
    if (event.type == Intern("WM_PROTOCOLS") && event.data.data32[0] == Intern("WM_DELETE_WINDOW")) {
      if (own->second.on_close) own->second.on_close();
      return;
    }
    if (own->second.on_message)
      own->second.on_message(event.type, event.data.data32[0], event.data.data32[1]);
  }

  void ReceiveChunk(const xcb_client_message_event_t& event) {
    const DesktopWindow sender = event.window;
    const bool begins = event.type == begin_;
    char chunk[TextFraming::kChunkBytes];
    std::memcpy(chunk, event.data.data8, sizeof chunk);
    std::string complete;
    // framing_ joins chunks per sender window and asks AcceptsTextFrom whether to keep them.
    // Incomplete means more chunks are awaited.
    switch (framing_.Add(sender, begins, chunk, complete)) {
      case TextFraming::Result::Incomplete:
        return;
      case TextFraming::Result::Ignored:
        // A refused text is reported on its BEGIN chunk only, so a long text costs one report
        // rather than one per chunk.
        if (begins)
          ReportSkip("Ignored a text from window " + std::to_string(sender) + " (not allowed to send)");
        return;
      case TextFraming::Result::Dropped:
        ReportSkip("Dropped an overlong text from window " + std::to_string(sender));
        return;
      case TextFraming::Result::Complete:
        break;
    }
    // The taker is looked up again at delivery. If none is left, the text is dropped without a
    // report.
    if (DesktopWindowHandlers* taker = TextTaker()) taker->on_copy_data(sender, complete);
  }

  MessageLoop& loop_;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int fd_ = -1;
  xcb_atom_t begin_ = XCB_ATOM_NONE;
  xcb_atom_t continued_ = XCB_ATOM_NONE;
  std::map<std::string, xcb_atom_t> atoms_;
  // Windows made by CreateWindow and not yet destroyed. It also decides which format-32 messages
  // are dispatched.
  std::map<DesktopWindow, DesktopWindowHandlers> own_;
  TextFraming framing_;
  bool has_client_ids_ = false;
  int skip_reports_ = 0;
  bool drain_scheduled_ = false;
  bool reported_loss_ = false;
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);  // expires with the desktop
};

}  // namespace

// Throws std::runtime_error when no X server can be reached.
std::unique_ptr<DesktopWindows> OpenX11Desktop(MessageLoop& loop) {
  return std::make_unique<X11DesktopWindows>(loop);
}

}  // namespace dravenly::platform
