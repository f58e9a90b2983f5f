// Dialog controls that code reaches again after building them, by name. The
// numbers are the controls' object names, which the help ranges and the tests
// find them by, so they stay as they are.
#pragma once

#define TANDIVO_CONTROL_IDS(X) \
    X(SMALL_FILE_TREE, 1216) X(SMALL_FILE_NAME, 1217) \
    X(H_READ_ONLY, 1047) X(ALT_PRINT, 1049) X(PRINT_COMMAND, 1050) X(R_PATCH, 1051) \
    X(SPEED, 1479) X(SPEED_LABEL, 1480) X(DOUBLE_WINDOWED_RATE, 1482) X(FULL_SPEED_RATE, 1486) \
    X(NO_SKIPPED_COLLISIONS, 1489) X(BLIT_MODE, 1341) \
    X(SOUND_LATENCY, 1124) X(SOUND_LATENCY_LABEL, 1125) X(SOUND_DIGITIZED, 1128) \
    X(EXTERNAL_PALETTE, 1536) X(PALETTE_ADJUST, 1535) X(COLOR_SHIFT, 1523) X(COLOR_SHIFT_LABEL, 1531) \
    X(TEMPLATE_USE, 1308) X(TEMPLATE_EDIT, 1306) \
    X(MOUSE_PORT, 1442) X(MOUSE_PORT_LABEL, 1443) X(MOUSE_SPEED, 1450) X(POT_MIN, 1444) X(POT_MAX, 1447) \
    X(PEN_X_OFFSET, 1456) X(PEN_Y_OFFSET, 1459) X(JOY_INERTIA, 1453)

enum ControlId : int {
#define TANDIVO_CONTROL_ID(name, number) IDC_##name = number,
    TANDIVO_CONTROL_IDS(TANDIVO_CONTROL_ID)
#undef TANDIVO_CONTROL_ID
};

// Two names on one number would find the same control.
constexpr bool CONTROL_IDS_UNIQUE = [] {
    constexpr int ids[] = {
#define TANDIVO_CONTROL_ID(name, number) number,
        TANDIVO_CONTROL_IDS(TANDIVO_CONTROL_ID)
#undef TANDIVO_CONTROL_ID
    };
    for (int a : ids) {
        int seen = 0;
        for (int b : ids)
            seen += a == b;
        if (seen != 1)
            return false;
    }
    return true;
}();
static_assert(CONTROL_IDS_UNIQUE, "a control number is listed twice");
