/*
 * Speaks the client side of the NSM protocol over one UDP socket. announce creates the address and
 * the socket, registers the handlers and the read callback, and then sends the announce. From then
 * on the message loop reads datagrams into Link's buffer, and checked ones go through liblo to a
 * static handler, which calls the Session and sends its answer back through reply. Notices and
 * replies share Link::send, which does nothing until announce has created both the address and the
 * socket.
 */
#include "NsmClient.h"

#include "../files/OscMessageCheck.h"
#include "../files/PrintableText.h"

#include <juce_events/juce_events.h>
#include <lo/lo.h>

#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Messages can carry text received from the network, so each passes through files::printable
// before it reaches stderr.
void say (const juce::String& message)
{
    std::fprintf (stderr, "Kelvo: NSM: %s\n", kelvo::files::printable (message.toStdString()).c_str());
}

// Valid only for an argument whose type is a string, which the type strings given to
// lo_server_add_method ensure. The text is copied, because liblo's arguments last only as long as
// the handler call.
juce::String text (lo_arg* argument)
{
    return juce::String::fromUTF8 (&argument->s);
}
} // namespace

// Holds the liblo objects and is the user pointer of every handler, so it must stay at one address
// while the socket is registered. The unique_ptr in NsmClient gives it that.
struct NsmClient::Link
{
    explicit Link (Session& s)
        : session (s)
    {
    }

    ~Link()
    {
        if (server != nullptr)
        {
            // The descriptor belongs to the server, so it leaves the message loop before
            // lo_server_free closes it. Otherwise the loop would go on watching a closed
            // descriptor with a callback that points to this object.
            juce::LinuxEventLoop::unregisterFdCallback (lo_server_get_socket_fd (server));
            lo_server_free (server);
        }
        if (target != nullptr)
            lo_address_free (target);
    }

    // Puts the code after the first string, the order /error needs: { request, error } with code
    // -1 goes out as "sis", and without a code as "ss". An empty list sends a message with no
    // arguments.
    void send (const char* path, std::initializer_list<const char*> strings, std::optional<int> code = {})
    {
        if (server == nullptr || target == nullptr)
            return;
        lo_message message = lo_message_new();
        auto item = strings.begin();
        if (item != strings.end())
            lo_message_add_string (message, *item++);
        if (code)
            lo_message_add_int32 (message, *code);
        for (; item != strings.end(); ++item)
            lo_message_add_string (message, *item);
        // Sending from the server's own socket makes its port the source port, so the other side's
        // answers arrive where the read callback listens.
        if (lo_send_message_from (target, server, path, message) < 0)
            say (juce::String ("could not send ") + path + ": " + lo_address_errstr (target));
        // Sending does not take ownership of the message, so it is freed here whether or not the
        // send worked.
        lo_message_free (message);
    }

    // An empty error means success and sends message; otherwise message and the success path are
    // skipped, and code goes out with the error.
    void reply (const char* request, const juce::String& error, const juce::String& message, int code)
    {
        if (error.isEmpty())
            send ("/reply", { request, message.toRawUTF8() });
        else
            send ("/error", { request, error.toRawUTF8() }, code);
    }

    // The "sss" registration guarantees three strings in argv. Like the other handlers it returns
    // 0, which tells liblo the message is handled and stops it from trying later methods, such as
    // the catch-all.
    static int onOpen (const char*, const char*, lo_arg** argv, int, lo_message, void* self)
    {
        auto& me = *static_cast<Link*> (self);
        juce::String message;
        const auto error = me.session.open (text (argv[0]), text (argv[1]), text (argv[2]), message);
        me.reply ("/nsm/client/open", error, message, kErrCreateFailed);
        return 0;
    }

    static int onSave (const char*, const char*, lo_arg**, int, lo_message, void* self)
    {
        auto& me = *static_cast<Link*> (self);
        const auto error = me.session.save();
        // The code is chosen by the start of the text: "no session is open" from NsmSession::save
        // gives -6, any other error -1. Rewording that text there changes the code sent here.
        me.reply ("/nsm/client/save", error, "saved", error.startsWith ("no session") ? kErrNoSessionOpen : kErrGeneral);
        return 0;
    }

    // Serves both the show and the hide message; the path tells them apart.
    static int onShow (const char* path, const char*, lo_arg**, int, lo_message, void* self)
    {
        static_cast<Link*> (self)->session.showGui (juce::String (path) == "/nsm/client/show_optional_gui");
        return 0;
    }

    // Registered for two and for four strings. Only the first two are read: the path being
    // answered and the message. Replies to other paths are dropped silently.
    static int onReply (const char*, const char*, lo_arg** argv, int argc, lo_message, void* self)
    {
        auto& me = *static_cast<Link*> (self);
        if (argc >= 2 && text (argv[0]) == "/nsm/server/announce")
            me.session.announced (true, text (argv[1]));
        return 0;
    }

    static int onError (const char*, const char*, lo_arg** argv, int, lo_message, void* self)
    {
        auto& me = *static_cast<Link*> (self);
        // With the types "sis" the integer code is argv[1], so the message is argv[2].
        if (text (argv[0]) == "/nsm/server/announce")
            me.session.announced (false, text (argv[2]));
        return 0;
    }

    // Accepted without action, so that it does not reach the catch-all and get logged as ignored.
    static int onSessionLoaded (const char*, const char*, lo_arg**, int, lo_message, void*) { return 0; }

    static int onAnythingElse (const char* path, const char* types, lo_arg**, int, lo_message, void*)
    {
        say (juce::String ("ignored ") + juce::String::fromUTF8 (path) + " (" + juce::String::fromUTF8 (types != nullptr ? types : "") + ")");
        return 0;
    }

    // Not owned; it must outlive this object, since the handlers call it directly.
    Session& session;
    lo_server server = nullptr;
    lo_address target = nullptr;
    // OSC pads its fields to four bytes, so an aligned start keeps the 32-bit fields inside
    // aligned too.
    alignas (4) unsigned char datagram[kelvo::files::kMaxOscMessageBytes];
};

NsmClient::NsmClient (Session& session)
    : link (std::make_unique<Link> (session))
{
}

// Defined here because unique_ptr needs the complete Link type to delete it.
NsmClient::~NsmClient() = default;

juce::String NsmClient::announce (const juce::String& url, const juce::String& capabilities)
{
    if (link->server != nullptr)
        return "announced already";
    if (! url.startsWith ("osc.udp://"))
        return "NSM_URL is not an osc.udp:// address: " + url;
    link->target = lo_address_new_from_url (url.toRawUTF8());
    if (link->target == nullptr)
        return "NSM_URL cannot be read as an address: " + url;

    // The null port lets the system pick a free one. The error callback captures nothing because
    // liblo takes a plain function pointer; either of its texts may be null.
    link->server = lo_server_new_with_proto (nullptr, LO_UDP, [] (int number, const char* message, const char* where)
                                             { say (juce::String ("liblo error ") + juce::String (number) + ": " + juce::String::fromUTF8 (message != nullptr ? message : "") + (where != nullptr ? juce::String (" at ") + juce::String::fromUTF8 (where) : juce::String())); });
    if (link->server == nullptr)
        return "cannot open a UDP socket for the session manager";

    auto* self = link.get();
    lo_server_add_method (link->server, "/nsm/client/open", "sss", Link::onOpen, self);
    lo_server_add_method (link->server, "/nsm/client/save", "", Link::onSave, self);
    lo_server_add_method (link->server, "/nsm/client/show_optional_gui", "", Link::onShow, self);
    lo_server_add_method (link->server, "/nsm/client/hide_optional_gui", "", Link::onShow, self);
    lo_server_add_method (link->server, "/nsm/client/session_is_loaded", "", Link::onSessionLoaded, self);
    lo_server_add_method (link->server, "/reply", "ssss", Link::onReply, self);
    lo_server_add_method (link->server, "/reply", "ss", Link::onReply, self);
    lo_server_add_method (link->server, "/error", "sis", Link::onError, self);
    // Null path and types match everything. liblo tries methods in the order they were added, so
    // this one has to come last or it would swallow the messages above.
    lo_server_add_method (link->server, nullptr, nullptr, Link::onAnythingElse, self);

    // The socket is read here, not by liblo: a datagram reaches liblo only
    // once it has passed files::checkOscMessage.
    const int fd = lo_server_get_socket_fd (link->server);
    // At most 64 datagrams are taken per call, so a steady stream cannot hold the message thread;
    // what is left stays in the socket for the next callback.
    juce::LinuxEventLoop::registerFdCallback (fd, [self, fd] (int)
                                              {
                                                  // Everything waiting, without blocking.
                                                  for (int i = 0; i < 64; ++i)
                                                  {
                                                      // MSG_TRUNC makes recv return the datagram's real
                                                      // length even when it exceeds the buffer, which is
                                                      // how an oversized one is recognised instead of
                                                      // being parsed cut off.
                                                      const auto size = ::recv (fd, self->datagram, sizeof self->datagram, MSG_DONTWAIT | MSG_TRUNC);
                                                      // This is also the normal way out: with MSG_DONTWAIT
                                                      // an empty socket gives -1.
                                                      if (size < 0)
                                                          return;
                                                      if ((size_t) size > sizeof self->datagram)
                                                      {
                                                          say ("ignored a datagram of " + juce::String ((int) size) + " bytes");
                                                          continue;
                                                      }
                                                      if (const auto problem = kelvo::files::checkOscMessage (self->datagram, (size_t) size); ! problem.empty())
                                                      {
                                                          say ("ignored a malformed message (" + juce::String (problem) + ")");
                                                          continue;
                                                      }
                                                      lo_server_dispatch_data (self->server, self->datagram, (size_t) size);
                                                  } });

    // The announce takes its arguments by position, as "sssiii": name, capabilities, executable
    // name, major and minor API version, process id.
    lo_message message = lo_message_new();
    lo_message_add_string (message, "Kelvo");
    lo_message_add_string (message, capabilities.toRawUTF8());
    lo_message_add_string (message, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName().toRawUTF8());
    lo_message_add_int32 (message, 1); // API version 1.1
    lo_message_add_int32 (message, 1);
    lo_message_add_int32 (message, (int) ::getpid());
    const int sent = lo_send_message_from (link->target, link->server, "/nsm/server/announce", message);
    lo_message_free (message);
    // An empty result means only that the datagram was sent. Acceptance or refusal comes later
    // through onReply or onError.
    if (sent < 0)
        return "cannot send to " + url + ": " + lo_address_errstr (link->target);
    return {};
}

void NsmClient::reportDirty (bool dirty)
{
    link->send (dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean", {});
}

void NsmClient::reportGuiShown (bool shown)
{
    link->send (shown ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden", {});
}
