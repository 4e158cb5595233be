// Resource identifiers of Vandrel.exe.
#pragma once

#define IDD_VANDREL_DIALOG 102
#define IDR_MAINFRAME 128

// Texts in English and Japanese: all in one string block (128 to 143), which exists in both languages.
#define IDS_WRITE_SUCCESSFUL 135
#define IDS_WRITE_FAILED 136
#define IDS_DRIVER_TOOL_MISSING 137
#define IDS_WORKSPACE_UNTRUSTED 138
#define IDS_LOCATION_REMOTE 129
#define IDS_CONNECT_ONE_TRANSMITTER 139
#define IDS_IMAGES_DIFFER 140
#define IDS_IMAGE_NOT_WHOLE 141
#define IDS_IMAGE_CHANGED 134
#define IDS_SELECT_FIRMWARE 142
#define IDS_EMPTY_IMAGE 143
// A second block in both languages (144 to 159).
#define IDS_INSTANCE_LOCK_HELD 144
#define IDS_PACKAGE_NOT_HELD 145
#define IDS_IMAGE_NOT_HELD 146
#define IDS_ENTRY_RENAMED 147
#define IDS_FILE_STOPPED 156
// A package beyond the limits the tool unpacks (its listing tells).
#define IDS_PACKAGE_TOO_MANY_ENTRIES 152
#define IDS_PACKAGE_TOO_DEEP 153
#define IDS_PACKAGE_TOO_LARGE 154

// Texts shown in one language whatever the user's: blocks of their own, so that the Japanese block
// above never hides them.
#define IDS_CAPTION_MESSAGE 1100
#define IDS_CAPTION_ERROR 1101
#define IDS_CAPTION_FILE_NOT_FOUND 1102
#define IDS_CAPTION_7Z_FAILED 1103
#define IDS_LIBRARY_NOT_LOADED 1104
#define IDS_LOADER_NOT_INITIALIZED 1105
#define IDS_UNSUPPORTED_FORMAT 1106
#define IDS_FIRMWARE_NOT_FOUND 1107
#define IDS_NO_DEVICE 1108
#define IDS_NO_IMAGE_FOR_VERSION 1109
#define IDS_SECURE_FILE_FAILED 1110
#define IDS_SECURE_COPY_FAILED 1111
#define IDS_WRITE_NOT_STARTED 1112
#define IDS_BINDING_FAILED 1113
#define IDS_PREINSTALL_FAILED 1114
#define IDS_PREUNINSTALL_FAILED 1115
#define IDS_PREUNINSTALL_FAILED_AGAIN 1116
#define IDS_NO_7ZA 1117
#define IDS_7ZA_NOT_STARTED 1118
#define IDS_7ZA_EXIT_CODE 1119
#define IDS_DISK_FULL 1120
#define IDS_NOT_LOADED_OR_INITIALIZED 1121
#define IDS_NOT_SUPPORTED 1122
#define IDS_VERSION_PREFIX 1123
#define IDS_SELECT_FIRMWARE_TITLE 1124
#define IDS_FIRMWARE_FILTER 1125
#define IDS_SHUTDOWN_REASON 1126
#define IDS_LIBRARY_EXTRACTION_FAILED 1127
#define IDS_LIBRARY_LOAD_FAILED 1128
#define IDS_CAPTION_ERROR_CHINESE 1129
#define IDS_COPY_DISK_FULL 1130
// How a write ended on the worker when nothing was written, in both languages.
#define IDS_WRITE_NO_DEVICE 1140
#define IDS_WRITE_NO_UPGRADABLE_DEVICE 1141
#define IDS_WRITE_OTHER_PRODUCT 1142

// A block of its own in both languages (1152 to 1167): what the start, the unpacking and the copy tell
// where the texts above would say something else than what happened.
#define IDS_INSTANCE_STARTING 1152
#define IDS_TEMP_FOLDER_UNSET 1153
#define IDS_LOCAL_APPDATA_UNSET 1154
#define IDS_LISTING_FAILED 1155
#define IDS_EXIT_CODE_UNKNOWN 1156
#define IDS_IMAGE_WRITTEN_DURING_COPY 1157

// The firmware's signature, in both languages (1168 to 1183).
#define IDS_FIRMWARE_NOT_GENUINE 1168
#define IDS_UNSIGNED_REFUSED 1169
#define IDS_SIGNED_AS_PACKAGE 1170
#define IDS_SIGNED_AS_IMAGE 1171
#define IDS_SIGNED_FOR_OTHER_VERSION 1172
#define IDS_SIGNATURE_WITHOUT_KIND 1173

// Files the executable carries as RT_RCDATA.
#define IDR_RKUPGRADE_DLL 132
#define IDR_DIFXAPI_DLL 137
#define IDR_DRIVER_X64_EXE 138
#define IDR_ROCKUSB_CAT 139
#define IDR_ROCKUSB_INF 140
#define IDR_ROCKUSB_SYS 141
#define IDR_7ZA_EXE 1012  // 7-Zip's console 7z.exe
#define IDR_7Z_DLL 1020   // the 7z.dll it loads from its own folder
#define IDR_FIRMWARE_KEYS 142  // the maker's public keys for firmware signatures (text)

#define IDC_FIRMWARE_PATH 1000
#define IDC_SELECT 1001
#define IDC_LOADER_PATH 1002
#define IDC_MESSAGE_LIST 1003
#define IDC_OPEN 1004
#define IDC_FIRMWARE_LABEL 1005
#define IDC_LOADER_LABEL 1006
#define IDC_START_WRITING 1007
#define IDC_WRITE_MAC 1008
#define IDC_FW_VERSION_CHECK 1009
#define IDC_CONFIRM_VERSION 1011
#define IDC_WRITING_LABEL 1013
#define IDC_CONNECT_HINT 1014
#define IDC_DRIVER_HINT 1015
#define IDC_PROGRESS 12345
