/* Test helper: a small window at the top-left corner that drags the files named on its command line
 * as text/uri-list, like a file manager does. */
#include <gtk/gtk.h>

/* Null-terminated list of file URIs, filled in main before the main loop starts and read by the
   drag handler each time a drop target asks for data; g_strfreev frees it once the loop ends. */
static gchar **uris;

static void on_drag_data_get(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info, guint time,
                             gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  /* Only text/uri-list is registered as a target, so every request gets the same URI list whatever
     `info` says. */
  gtk_selection_data_set_uris(data, uris);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    g_printerr("usage: dragsrc FILE...\n");
    return 2;
  }
  /* Takes argc slots: argc - 1 URIs plus one zeroed slot that ends the list. For example, two
     files give argc 3, slots 0 and 1 hold URIs and slot 2 stays NULL. */
  uris = g_new0(gchar *, argc);
  for (int i = 1; i < argc; ++i) {
    /* Relative arguments are resolved against the current directory, so each entry is an absolute
       file URI. */
    GFile *file = g_file_new_for_commandline_arg(argv[i]);
    uris[i - 1] = g_file_get_uri(file);
    g_object_unref(file);
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "dragsrc");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  /* A label has no window of its own to catch button presses, so the event box is the area the
     drag starts from. */
  GtkWidget *area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target = {"text/uri-list", 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(uris);
  return 0;
}
