// A stand-in notification-area host for tests, run inside a private D-Bus
// session: it owns the status-notifier watcher's name, says a host is
// present, starts the program given on its command line, and when the
// program registers its icon reads the icon's properties and its menu and
// prints them on standard output:
//
//   registered <bus name> <object path>
//   item id=<Id> title=<Title> icon=<IconName> status=<Status>
//   menu <label>|<label>|...
//
// It then asks the program to end (SIGTERM) and exits with the program's
// exit code; after 90 s without a registration it ends the program and
// exits with 3.
//
// With QIVO_FAKE_SNI_CLICK set to a menu item's label, it keeps the program
// running instead: it prints "host-pid <pid>", clicks that item on every
// SIGUSR1 it receives (printing "clicked <label>"), and ends the program on
// SIGTERM.
//
//   qivo_fake_sni_host <program> [args...]
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A GLib main loop drives everything, and its callbacks share one Host that lives on main's stack.
// Main exports the watcher object and requests its bus name; acquiring the name starts the
// program. The program's registration call queues report, which reads the icon and menu over D-Bus
// and then either ends the program or leaves it running for clicks. The program's exit, seen by
// on_child_exit, sets the exit code and stops the loop.
const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Must outlive the main loop, since the callbacks hold plain pointers to it. A child of 0 means no
// program is running, and exit_code starts at 3 so that a run ending without a report fails.
struct Host {
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    std::vector<std::string> command;
    GPid child = 0;
    int exit_code = 3;
    std::vector<std::string> items;
    bool reported = false;
    std::string click_label;  // the item clicked on SIGUSR1, or none
    std::string item_name, menu_path;
    std::vector<std::pair<gint32, std::string>> entries;  // the menu's items: id, label
};

// Reads one property of the icon, blocking for at most 5 seconds. A failed call returns the error
// text in angle brackets, so it shows up in the printed report instead of stopping it; a value
// that is not text gives an empty string.
std::string property_text(GDBusConnection* bus, const std::string& name, const std::string& path, const char* prop) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierItem", prop), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (!reply) {
        std::string text = std::string("<") + (error ? error->message : "error") + ">";
        if (error) g_error_free(error);
        return text;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    std::string out;
    // The object path type is accepted too because report also reads "Menu" through here, and that
    // property holds a path.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH))
        out = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(reply);
    return out;
}

// Walks the menu tree depth first, parents before their children. Labels receives what is printed,
// with "-" for a separator, while entries receives only the labelled items that can be clicked. A
// menu of Open, a separator and Quit gives three labels but two entries.
void collect_labels(GVariant* node, std::vector<std::string>& labels,
                    std::vector<std::pair<gint32, std::string>>& entries) {
    // node: (ia{sv}av)
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    // The "@" formats return new references, released at the end. The type and label strings below
    // point into props, so they are copied into std::string before that release.
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
    const gchar* type = nullptr;
    const gchar* label = nullptr;
    // Id 0 is the menu's root, which is not an item itself; its children are still visited.
    if (id != 0) {
        if (g_variant_lookup(props, "type", "&s", &type) && std::string(type) == "separator")
            labels.push_back("-");
        else if (g_variant_lookup(props, "label", "&s", &label)) {
            labels.push_back(label);
            entries.emplace_back(id, label);
        }
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, children);
    GVariant* child = nullptr;
    while (g_variant_iter_next(&iter, "v", &child)) {
        collect_labels(child, labels, entries);
        g_variant_unref(child);
    }
    g_variant_unref(props);
    g_variant_unref(children);
}

// With a program running, the loop goes on until on_child_exit has collected its exit code. The
// check for a child also matters because kill with pid 0 would signal the host's whole process
// group.
void end_program(Host* host) {
    if (host->child > 0) kill(host->child, SIGTERM);
    else g_main_loop_quit(host->loop);
}

void report(Host* host, const std::string& name, const std::string& path) {
    // Only the first registration is reported; a later one is still added to items but prints
    // nothing.
    if (host->reported) return;
    host->reported = true;
    std::printf("registered %s %s\n", name.c_str(), path.c_str());
    std::printf("item id=%s title=%s icon=%s status=%s\n", property_text(host->bus, name, path, "Id").c_str(),
                property_text(host->bus, name, path, "Title").c_str(),
                property_text(host->bus, name, path, "IconName").c_str(),
                property_text(host->bus, name, path, "Status").c_str());
    std::string menu_path = property_text(host->bus, name, path, "Menu");
    std::vector<std::string> labels;
    GError* error = nullptr;
    // The arguments ask for the tree below item 0, to unlimited depth (-1), with an empty name
    // list meaning every property.
    GVariant* layout = g_dbus_connection_call_sync(
        host->bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (layout) {
        guint32 revision = 0;
        GVariant* root = nullptr;
        g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
        collect_labels(root, labels, host->entries);
        g_variant_unref(root);
        g_variant_unref(layout);
    } else {
        // An empty "menu" line still follows this one, so the output keeps its shape when the
        // layout cannot be read.
        std::printf("menu-error %s\n", error ? error->message : "?");
        if (error) g_error_free(error);
    }
    std::string line;
    for (const auto& l : labels) line += (line.empty() ? "" : "|") + l;
    std::printf("menu %s\n", line.c_str());
    // Kept for on_click_signal, which has to address the same icon and menu later.
    host->item_name = name;
    host->menu_path = menu_path;
    if (!host->click_label.empty()) {
        std::printf("host-pid %d\n", static_cast<int>(getpid()));
        // Output to a pipe is held in a buffer, so without the flush a test waiting for the pid
        // would not see it while the host keeps running.
        std::fflush(stdout);
        return;
    }
    std::fflush(stdout);
    end_program(host);
}

// A click on the menu item named by click_label, as a host sends it.
gboolean on_click_signal(gpointer data) {
    // GLib calls this from the main loop rather than inside the signal handler, so D-Bus calls and
    // printing are allowed here. Before report has filled entries, a signal does nothing.
    auto* host = static_cast<Host*>(data);
    for (const auto& [id, label] : host->entries) {
        // The loop does not stop at the first match, so every item with this label is clicked.
        if (label != host->click_label) continue;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            host->bus, host->item_name.c_str(), host->menu_path.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            std::printf("clicked %s\n", label.c_str());
        } else {
            std::printf("click-error %s\n", error ? error->message : "?");
            if (error) g_error_free(error);
        }
        std::fflush(stdout);
    }
    // Keeps the handler installed for the next SIGUSR1.
    return G_SOURCE_CONTINUE;
}

void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* host = static_cast<Host*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        g_variant_get(params, "(&s)", &service);
        // The argument may be an object path or a bus name. From sender :1.7, "/Tray/Item" gives
        // :1.7 with that path, while "org.example.Tray" gives that name with /StatusNotifierItem.
        // An empty argument keeps both defaults.
        std::string name = sender, path = "/StatusNotifierItem";
        if (service && service[0] == '/') path = service;
        else if (service && *service) name = service;
        host->items.push_back(name + path);
        // A program blocked in its registration call might not serve property reads, and each of
        // report's calls would then wait out its 5 seconds.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Answer first; read the item once the call has returned.
        auto* args = new std::pair<Host*, std::pair<std::string, std::string>>(host, {name, path});
        g_idle_add(
            [](gpointer p) -> gboolean {
                auto* a = static_cast<std::pair<Host*, std::pair<std::string, std::string>>*>(p);
                report(a->first, a->second.first, a->second.second);
                delete a;
                return G_SOURCE_REMOVE;
            },
            args);
        return;
    }
    // RegisterStatusNotifierHost, the other method in the interface, ends here with an empty reply
    // and no effect.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop, GError**,
                      gpointer data) {
    auto* host = static_cast<Host*>(data);
    std::string p = prop;
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    // What remains is RegisteredStatusNotifierItems. The pointers only borrow from host->items,
    // which is enough because g_variant_new_strv copies the strings.
    std::vector<const gchar*> items;
    for (const auto& i : host->items) items.push_back(i.c_str());
    return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
}

void on_child_exit(GPid pid, gint status, gpointer data) {
    auto* host = static_cast<Host*>(data);
    g_spawn_close_pid(pid);
    // Cleared so that a later end_program cannot signal a pid that has been reaped and may belong
    // to another process.
    host->child = 0;
    // A program killed by a signal gets the shell's style of code: 128 + 15 = 143 for one that
    // SIGTERM ended.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("program-exit %d\n", code);
    std::fflush(stdout);
    host->exit_code = host->reported ? code : 3;
    g_main_loop_quit(host->loop);
}

// The program is started only now, so the watcher's name is already owned when it looks for it.
// The argument pointers refer to the strings in host->command, and the list must end in null.
void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* host = static_cast<Host*>(data);
    std::vector<gchar*> argv;
    for (auto& c : host->command) argv.push_back(c.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the exit status for the child watch below; without it GLib
    // would reap the child itself. If spawning fails, exit_code keeps its 3.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &host->child,
                       &error)) {
        std::printf("spawn-error %s\n", error ? error->message : "?");
        std::fflush(stdout);
        g_main_loop_quit(host->loop);
        return;
    }
    g_child_watch_add(host->child, on_child_exit, host);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program> [args...]\n", argv[0]);
        return 2;
    }
    Host host;
    host.command.assign(argv + 1, argv + argc);
    guint click_source = 0, term_source = 0;
    // An unset or empty variable leaves both source ids at 0 and click_label empty, which report
    // takes as the signal to end the program at once.
    if (const char* click = std::getenv("QIVO_FAKE_SNI_CLICK"); click && *click) {
        host.click_label = click;
        click_source = g_unix_signal_add(SIGUSR1, on_click_signal, &host);
        // Without this handler SIGTERM would end the host alone and leave the program running.
        term_source = g_unix_signal_add(
            SIGTERM,
            [](gpointer data) -> gboolean {
                end_program(static_cast<Host*>(data));
                return G_SOURCE_CONTINUE;
            },
            &host);
    }
    host.loop = g_main_loop_new(nullptr, FALSE);
    GError* error = nullptr;
    host.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!host.bus) {
        std::fprintf(stderr, "no session bus: %s\n", error ? error->message : "?");
        return 4;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    // The object is exported before the name is requested, so a client that sees the name can
    // already call it.
    g_dbus_connection_register_object(host.bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, &host,
                                      nullptr, nullptr);
    g_bus_own_name_on_connection(host.bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 on_name_acquired, nullptr, &host, nullptr);
    g_timeout_add_seconds(
        90,
        [](gpointer data) -> gboolean {
            auto* h = static_cast<Host*>(data);
            // In click mode a reported program may run for as long as the test needs, so the timer
            // just goes away.
            if (h->reported && !h->click_label.empty()) return G_SOURCE_REMOVE;
            std::printf("timeout\n");
            std::fflush(stdout);
            // Makes on_child_exit return 3 even for a program that registered but had not ended by
            // now.
            h->reported = false;
            end_program(h);
            return G_SOURCE_REMOVE;
        },
        &host);
    g_main_loop_run(host.loop);
    // Both callbacks return G_SOURCE_CONTINUE, so a nonzero id still names a live source here.
    if (click_source) g_source_remove(click_source);
    if (term_source) g_source_remove(term_source);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(host.loop);
    return host.exit_code;
}
