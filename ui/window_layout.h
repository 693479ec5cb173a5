// The places, sizes and texts of the main window TForm1 and of the folder
// dialog TfmSelectDir, and of each of their controls: one table, from which
// both the Qt windows and the Win32 windows build themselves, so the two
// never drift apart.
//
// Places and sizes are pixels at 96 dots per inch, in the window's client
// area; a window's size is its client area.  Texts are UTF-8.  The
// controls of each window are listed in their tab order (labels and the
// progress bar, which take no focus, stand beside the control they go
// with).  Toolkit-free; any thread.
#ifndef FRG_UI_WINDOW_LAYOUT_H_
#define FRG_UI_WINDOW_LAYOUT_H_

namespace frg::layout {

struct Place {
  const char* name;  // the control's (or window's) name, as its object name
  int left, top, width, height;
  const char* text;  // caption or text; "" for none
};

// The places and texts of each control, one row each.
// clang-format off
// TForm1, "Form1".
inline constexpr Place Form1{"Form1", 211, 149, 585, 223,
                             "Recovery Morvane Archive Fragments"};
inline constexpr Place Label1{"Label1", 21, 17, 92, 13, "Select source path:"};
inline constexpr Place Edit1{"Edit1", 120, 14, 419, 21, ""};
inline constexpr Place Button1{"Button1", 545, 9, 33, 30, "..."};
inline constexpr Place Label2{"Label2", 7, 60, 111, 13,
                              "Select destination path:"};
inline constexpr Place Edit2{"Edit2", 120, 57, 419, 21, ""};
inline constexpr Place Button2{"Button2", 545, 52, 33, 30, "..."};
inline constexpr Place Button3{"Button3", 216, 136, 105, 41, "Start"};
inline constexpr Place ProgressBar1{"ProgressBar1", 8, 192, 569, 25, ""};

// TfmSelectDir, "fmSelectDir", at its stored place (FormCreate moves it).
inline constexpr Place fmSelectDir{"fmSelectDir", 404, 165, 337, 193,
                                   "Выбор директории"};
inline constexpr Place dlbPathDir{"dlbPathDir", 8, 8, 321, 145, ""};
inline constexpr Place dcbPathDrive{"dcbPathDrive", 8, 163, 145, 19, ""};
inline constexpr Place btOK{"btOK", 176, 160, 75, 25, "Открыть"};
inline constexpr Place btCancel{"btCancel", 254, 160, 75, 25, "Отмена"};
// The height of an item of the folder list.
inline constexpr int kDirItemHeight = 16;
// clang-format on

}  // namespace frg::layout

#endif  // FRG_UI_WINDOW_LAYOUT_H_
