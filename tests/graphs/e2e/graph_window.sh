# Sourced by the graph windows' end-to-end scripts after x_session.sh: the graph window $G and the
# buttons along its top.

# The graph window's content in the window: below the menu bar (the content is 440 high).
G=""
graph_geometry() {
  size "$G"
  CX=0 CY=$((HEIGHT - 440)) CW=$WIDTH CH=440
}
# Clicks the graph button at place k of the bar (16 pixels wide, 2 apart, from (2, 2)) and waits
# until the window shows the change.
button() {
  local before
  focus "$G"
  graph_geometry
  snap -v before "$G"
  click_there "$G" $((CX + 2 + 18 * $1 + 8)) $((CY + 10))
  changed "$G" "$before"
}
# The places of the buttons along the bar of a model without a trigger variable.
RUN=0 LOCK=1 OVERLAY=2 TABLE=3 LEGEND=5 GRID=10 READOUT=11 ZOOMOUT=14
