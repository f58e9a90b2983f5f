// Every key of the settings file, one name each. Code names a key by its
// SettingId, so a misspelt key does not compile; the store's key tables have
// exactly one row per id (a test walks them).
#pragma once

// Holds the one list from which both the SettingId values and the key texts are made.
// TANDIVO_SETTING_IDS applies the macro it is given to each name in turn: the enum takes the name
// as an identifier, Setting_Name takes it as a string. Because both expand the same list in the
// same order, an id is also the index of its text. A new key therefore needs one entry here, plus
// its row in the tables of the store.
#define TANDIVO_SETTING_IDS(X) \
    X(miscRefreshRate) X(sysMachineType) X(sysTVMode) X(sysHDReadOnly) X(sysDisableBasic) X(sysEnableSIOPatch) \
    X(sysEnableHPatch) X(sysEnablePPatch) X(sysEnableRPatch) X(sysEnableRTime) X(soundEnableStereo) \
    X(screenArtifactMode) X(sysCartType) X(fileRomOSA) X(fileRomOSB) X(fileRomXLXE) X(fileRom5200) \
    X(fileRomBASIC) X(fileTape) X(sysPrintCommand) X(inputMouseMode) X(inputMousePort) X(inputMouseSpeed) \
    X(inputMousePotMin) X(inputMousePotMax) X(inputMouseJoyInertia) X(inputMousePenXOffset) \
    X(inputMousePenYOffset) X(inputJoyBlockOpposite) X(inputJoyMultiJoy) X(fileRomCurrent) X(fileRomCartridge) \
    X(fileTemplate) X(filePalette) X(fileAutoboot) X(screenStartXPos) X(screenStartYPos) X(screenState) \
    X(screenStretchMode) X(screenMemoryType) X(screenRequestRate) X(screenColorBlack) X(screenColorWhite) \
    X(screenColorSaturation) X(screenColorShift) X(soundState) X(soundRate) X(soundVolume) X(soundUpdate) \
    X(soundLatency) X(soundQuality) X(soundDigitized) X(soundBieniasFix) X(inputState) X(inputJoySticks) \
    X(inputJoyAutofireMode) X(inputJoyAutofireSticks) X(inputKeyboardLayout) X(inputKeyArrowsMode) \
    X(miscState) X(miscDontShowFlags) X(miscFileAssociations) X(miscCheatCollisions) X(miscCheatMemo) \
    X(miscCheatSearch) X(miscCheatLock) X(miscRefreshDoubleWnd) X(miscRefreshFullSpeed) X(miscSpeedPercent) \
    X(sysRamSizeOSA) X(sysRamSizeOSB) X(sysRamSizeXLXE) X(VERSION) X(kailleraState) X(kailleraLocalPort) \
    X(kailleraFrameSkip) X(netPlayerName) X(netHostAddress) X(netPort) X(sysRPatchPort) X(sysRPatchAnyAddress) \
    X(rewindEnabled) X(rewindSeconds) X(rewindMemoryMb) X(runAheadFrames) X(inputKeyRewind) \
    X(inputJoyRewindButton) X(screenScaling) X(screenSmoothScaling) X(screenCrtLook) X(pathHardDisk1) X(pathHardDisk2) X(pathHardDisk3) X(pathHardDisk4) \
    X(pathHardDiskExe) X(pathDiskDrive1) X(pathDiskDrive2) X(pathDiskDrive3) X(pathDiskDrive4) \
    X(pathDiskDrive5) X(pathDiskDrive6) X(pathDiskDrive7) X(pathDiskDrive8) X(pathExe) X(fileState) \
    X(inputJoyKeysetA1) X(inputJoyKeysetA2) X(inputJoyKeysetA3) X(inputJoyKeysetB1) X(inputJoyKeysetB2) \
    X(inputJoyKeysetB3)

// Values count up from 0 in list order, so miscRefreshRate is 0 and COUNT equals the number of
// keys. The file stores names and not these numbers, so reordering the list does not disturb saved
// settings.
enum class SettingId : int {
#define TANDIVO_SETTING_ID(name) name,
    TANDIVO_SETTING_IDS(TANDIVO_SETTING_ID)
#undef TANDIVO_SETTING_ID
    COUNT
};

// The key's text in the file.
constexpr const char *Setting_Name(SettingId id)
{
    // The # operator turns the identifier into text, so SettingId::netPort gives "netPort".
    // Renaming an entry also renames its key in the file, and a value saved under the old name is
    // no longer found.
    constexpr const char *NAMES[] = {
#define TANDIVO_SETTING_NAME(name) #name,
        TANDIVO_SETTING_IDS(TANDIVO_SETTING_NAME)
#undef TANDIVO_SETTING_NAME
    };
    // The id must be below COUNT, which has no text of its own and would index past the end.
    return NAMES[static_cast<int>(id)];
}
