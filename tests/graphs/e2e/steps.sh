# Sourced after x_session.sh by the graph windows' end-to-end scripts: steps that several of them
# take. Looking at a dialog on the whole screen; clicking a window to bring it forward and reaching
# the button of the progress dialog (Stop while it works, Done when a search that the preferences
# keep it open for has ended); the series of the batch-runs dialog, and the dialogs of the curve fit
# and of the boundary-value solve on the logistic-growth example, filled as a user fills them.

# Looks at dialog $1 as a user does: once it has the keyboard it must stand wholly on the screen,
# the window manager's frame included; a picture of the whole screen goes to $out/$2.png.
look_at() {
  focused "$1"
  on_screen "$1"
  screen "$2"
}

# Clicks window $1 as a user who brings it to the front: near its bottom edge, $2 percent of its
# width from the left (where neither the progress dialog nor the other window covers it).
click_window() {
  size "$1"
  click_there "$1" $((WIDTH * $2 / 100)) $((HEIGHT - 30))
}
# Puts the pointer over the button of the progress dialog $1 and waits until the dialog is what
# lies under it.
over_button() {
  size "$1"
  pointer_to "$1" $((WIDTH - 65)) $((HEIGHT - 30))
  wait_for 30 pointer_over "$1" ||
    fail "the button of \"$(title "$1")\" stays covered"
}
# Clicks the button of the progress dialog $1 where the dialog stands.
click_button() {
  size "$1"
  click_there "$1" $((WIDTH - 65)) $((HEIGHT - 30))
}

# The data to fit, $work/counts.txt: the logistic curve for r = 0.5 and K = 800 from N = 10, at
# TIME 0, 1, ... 20.
write_counts() {
  awk 'BEGIN { print "time, count"; for (t = 0; t <= 20; t++) printf "%d, %.6f\n", t, 800 / (1 + 79 * exp(-0.5 * t)) }' \
    >"$work/counts.txt"
}

# In the batch-runs dialog $1: the series of $3 runs of the parameter $2 (chosen in its pop-up by
# typing its name) from $4 to $5.
fill_batch_series() {
  local b=$1
  click "$b" 220 30 # the parameter pop-up: its list opens
  menu_shown
  type_text "$2" 6
  key Return
  menus_closed
  click "$b" 160 69 # number of runs
  key ctrl+a
  type_text "$3" 6
  click "$b" 200 133 # initial value
  key ctrl+a
  type_text "$4" 6
  click "$b" 200 165 # final value
  key ctrl+a
  type_text "$5" 6
}

# In the curve-fit dialog $1: $work/counts.txt imported from its Import button (right of the
# dataset pop-up) through the file chooser and the import dialog's OK, then the parameters r and K
# (the second and third rows: INIT N, r, K) added with double-clicks.
fill_curve_fit() {
  local f=$1 before
  click "$f" 466 309
  import_dataset "$work/counts.txt"
  snap -v before "$f"
  click "$f" 100 $((36 + 14 + 7)) 2
  changed "$f" "$before"
  snap -v before "$f"
  click "$f" 100 $((36 + 28 + 7)) 2
  changed "$f" "$before"
}

# In the boundary-value dialog $1: the condition N(10) = 400 typed and added, and K to solve for.
fill_boundary_value() {
  local b=$1 before
  click "$b" 220 51 3
  type_in "$b" "400"
  click "$b" 370 51 3
  type_in "$b" "10"
  snap -v before "$b"
  click "$b" 400 87
  changed "$b" "$before"
  snap -v before "$b"
  click "$b" 100 $((208 + 28 + 7)) 2
  changed "$b" "$before"
}
