// Identifiers of the program's resources, shared by the resource script
// and the code.
#ifndef FRG_UI_WIN32_RESOURCE_IDS_H_
#define FRG_UI_WIN32_RESOURCE_IDS_H_

#define kIconId 1  // the program's icon, the same as the Linux program's

#endif  // FRG_UI_WIN32_RESOURCE_IDS_H_
