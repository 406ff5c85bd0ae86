// The signals as sources of GLib's main loop, which the shell's event loop runs.
#include "app/src/desktop/quit_signals.h"

#include <csignal>

#include <glib-unix.h>

namespace pellan {

namespace {

gboolean quit(gpointer app) {
    static_cast<shell::AppHandle*>(app)->exit(0);
    // A second signal during the exit only asks again.
    return G_SOURCE_CONTINUE;
}

}  // namespace

QuitOnSignals::QuitOnSignals(shell::AppHandle& app) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sources_.push_back(g_unix_signal_add(signal, &quit, &app));
}

QuitOnSignals::~QuitOnSignals() {
    for (unsigned source : sources_) g_source_remove(source);
}

}  // namespace pellan
