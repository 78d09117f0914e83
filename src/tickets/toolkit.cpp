#include "tickets/toolkit.hpp"

#include <atk/atk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <X11/Xlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tickets::ui {

namespace {

class App : public wxApp {
public:
    bool OnInit() override { return true; }
    void delete_pending() { DeletePendingObjects(); }
};

// A failed toolkit check is reported and the program goes on: a message box would stop a
// player who cannot see it.
void report_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                   const wxString& msg) {
    std::fprintf(stderr, "wxWidgets: %s:%d %s: %s %s\n", (const char*)file.utf8_str(), line,
                 (const char*)func.utf8_str(), (const char*)cond.utf8_str(),
                 (const char*)msg.utf8_str());
}

int state = 0;   // 0 not tried, 1 running, -1 cannot run

GtkWidget* widget_of(wxWindow* w) {
    return w ? static_cast<GtkWidget*>(w->GetHandle()) : nullptr;
}

// The widget that stands for a control: a text box of several lines and a list sit in a
// scrolled window.
GtkWidget* main_widget(wxWindow* w) {
    GtkWidget* h = widget_of(w);
    if (h && GTK_IS_SCROLLED_WINDOW(h)) {
        if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(h))) return child;
    }
    return h;
}

void find_focusable(GtkWidget* w, gpointer found) {
    auto* out = static_cast<GtkWidget**>(found);
    if (*out) return;
    if (gtk_widget_get_can_focus(w)) {
        *out = w;
    } else if (GTK_IS_CONTAINER(w)) {
        gtk_container_forall(GTK_CONTAINER(w), &find_focusable, found);
    }
}

// The widget that takes the keyboard focus, which a screen reader reads when the focus comes:
// the control's own widget, or for one that cannot take the focus itself (a drop-down) the
// part of it that does (the drop-down's button, one of its inner widgets).
GtkWidget* focus_widget(wxWindow* w) {
    GtkWidget* h = main_widget(w);
    if (!h || gtk_widget_get_can_focus(h) || !GTK_IS_CONTAINER(h)) return h;
    GtkWidget* inner = nullptr;
    gtk_container_forall(GTK_CONTAINER(h), &find_focusable, &inner);
    return inner ? inner : h;
}

struct XWindow {
    Display* display = nullptr;
    GdkDisplay* gdk = nullptr;
    Window id = 0;
};

XWindow x_window_of(wxTopLevelWindow* dialog) {
    XWindow out;
    GtkWidget* w = widget_of(dialog);
    if (!w) return out;
    gtk_widget_realize(w);
    GdkWindow* gw = gtk_widget_get_window(w);
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return out;
    out.gdk = gdk_window_get_display(gw);
    out.display = GDK_DISPLAY_XDISPLAY(out.gdk);
    out.id = GDK_WINDOW_XID(gw);
    return out;
}

// The handler of an accessible's focus event that stops it before its default handler turns a
// focus-in into the "focused" state change the bus carries.
void without_focus_in(AtkObject* accessible, gboolean focus_in, gpointer) {
    if (focus_in) g_signal_stop_emission_by_name(accessible, "focus-event");
}

}  // namespace

bool toolkit_ready(bool x11) {
    if (state != 0) return state > 0;
    state = -1;
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
    if (x11) gdk_set_allowed_backends("x11");
    // The toolkit must not change the process's number format.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    wxSetAssertHandler(&report_assert);
    wxApp::SetInstance(new App);
    static int argc = 1;
    static char name[] = "quorland";
    static char* argv[] = {name, nullptr};
    const bool started = wxEntryStart(argc, argv);
    std::setlocale(LC_NUMERIC, numeric.c_str());
    if (!started) return false;
    wxTheApp->CallOnInit();
    wxTheApp->SetExitOnFrameDelete(false);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    state = 1;
    return true;
}

void free_closed_windows() {
    if (state > 0 && wxTheApp) static_cast<App*>(wxTheApp)->delete_pending();
}

bool place_in(wxTopLevelWindow* dialog, unsigned long parent) {
    if (!parent) return false;
    const XWindow x = x_window_of(dialog);
    if (!x.display) return false;
    gdk_x11_display_error_trap_push(x.gdk);
    XReparentWindow(x.display, x.id, static_cast<Window>(parent), 0, 0);
    XSync(x.display, False);
    return gdk_x11_display_error_trap_pop(x.gdk) == 0;
}

wxSize room(wxTopLevelWindow* dialog) {
    const XWindow x = x_window_of(dialog);
    if (!x.display) return wxSize(0, 0);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display, x.id, &root, &parent, &children, &count)) return wxSize(0, 0);
    if (children) XFree(children);
    XWindowAttributes a;
    if (!XGetWindowAttributes(x.display, parent, &a)) return wxSize(0, 0);
    return wxSize(a.width, a.height);
}

void keep_focus(wxTopLevelWindow* dialog, bool first) {
    const XWindow x = x_window_of(dialog);
    if (!x.display || !dialog->IsShown()) return;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.display, x.id, &root, &parent, &children, &count)) return;
    if (children) XFree(children);
    if (parent == root) {
        // A dialog of its own on the desktop: the window manager gives it the focus.
        if (first) gtk_window_present(GTK_WINDOW(widget_of(dialog)));
        return;
    }
    // Inside the game window: the focus is taken back from the game window only, never from
    // another program the player went to.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display, &focus, &revert);
    bool take = first;
    for (Window w = focus; w != None && w != PointerRoot && !take;) {
        if (w == x.id) return;
        if (w == parent) {
            take = true;
            break;
        }
        Window up = 0;
        if (!XQueryTree(x.display, w, &root, &up, &children, &count)) break;
        if (children) XFree(children);
        if (up == root || up == None) break;
        w = up;
    }
    if (!take) return;
    gdk_x11_display_error_trap_push(x.gdk);
    XSetInputFocus(x.display, x.id, RevertToParent, CurrentTime);
    XSync(x.display, False);
    gdk_x11_display_error_trap_pop_ignored(x.gdk);
}

wxWindow* focused_child(wxTopLevelWindow* dialog) {
    GtkWidget* top = widget_of(dialog);
    if (!top || !GTK_IS_WINDOW(top)) return nullptr;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    if (!focus || !gtk_widget_get_visible(focus)) return nullptr;
    for (wxWindow* c : dialog->GetChildren()) {
        GtkWidget* h = widget_of(c);
        if (h && (focus == h || gtk_widget_is_ancestor(focus, h))) {
            return c->IsShown() ? c : nullptr;
        }
    }
    return nullptr;
}

void realize(wxWindow* control) {
    if (GtkWidget* w = widget_of(control)) gtk_widget_realize(w);
    if (GtkWidget* f = main_widget(control)) gtk_widget_realize(f);
}

void no_choice_at_focus(wxWindow* list) {
    GtkWidget* w = main_widget(list);
    if (!w || !GTK_IS_TREE_VIEW(w)) return;
    // A list without a cursor puts it on its first item when it takes the focus, and chooses
    // that item. With the cursor there already and nothing chosen, the focus chooses nothing.
    GtkTreeView* view = GTK_TREE_VIEW(w);
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(view, first, nullptr, FALSE);
    gtk_tree_path_free(first);
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(view));
}

void name_for_screen_reader(wxWindow* control, const wxString& name, wxWindow* label) {
    GtkWidget* w = main_widget(control);
    if (!w) return;
    // The control and the part of it that takes the focus (a drop-down's button), which is
    // what a screen reader names when the focus comes.
    for (GtkWidget* each : {w, focus_widget(control)}) {
        if (AtkObject* a = gtk_widget_get_accessible(each)) atk_object_set_name(a, name.utf8_str());
    }
    GtkWidget* l = widget_of(label);
    if (l && GTK_IS_LABEL(l)) gtk_label_set_mnemonic_widget(GTK_LABEL(l), w);
}

void report_focus_once(wxWindow* control) {
    GtkWidget* main = main_widget(control);
    GtkWidget* focus = focus_widget(control);
    for (GtkWidget* each : {main, focus == main ? nullptr : focus}) {
        if (!each) continue;
        if (AtkObject* a = gtk_widget_get_accessible(each)) {
            g_signal_connect(a, "focus-event", G_CALLBACK(&without_focus_in), nullptr);
        }
    }
}

Accessible accessible(wxWindow* control) {
    Accessible out;
    GtkWidget* w = main_widget(control);
    GtkWidget* f = focus_widget(control);
    AtkObject* a = w ? gtk_widget_get_accessible(w) : nullptr;
    AtkObject* fa = f ? gtk_widget_get_accessible(f) : nullptr;
    if (!a || !fa) return out;
    out.role = atk_role_get_name(atk_object_get_role(a));
    if (const char* n = atk_object_get_name(fa)) out.name = n;
    return out;
}

}  // namespace tickets::ui
