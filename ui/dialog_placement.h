// Where the folder dialog stands when it is created: centred across the
// screen nearest to it, with its lower edge on the screen's middle line
// (its whole height is subtracted, not half of it).  Each halving is
// rounded down; the sizes are whole, frame and caption included; the
// result is the top left corner of the whole dialog in desktop
// coordinates, without the screen's own origin added.
//
// Toolkit-free, shared by the Qt and the Win32 dialog; any thread.
#ifndef FRG_UI_DIALOG_PLACEMENT_H_
#define FRG_UI_DIALOG_PLACEMENT_H_

namespace frg {

struct DialogPlace {
  int left, top;
};

constexpr DialogPlace SelectDirPlace(int screen_width, int screen_height,
                                     int whole_width, int whole_height) {
  return {screen_width / 2 - whole_width / 2, screen_height / 2 - whole_height};
}

}  // namespace frg

#endif  // FRG_UI_DIALOG_PLACEMENT_H_
