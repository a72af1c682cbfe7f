#pragma once
// The texts the shell shows: window title, status bar and command prompts.
// A prompt is "status bar text\ntooltip"; commands without a prompt get
// neither a status text nor a tooltip.

namespace kestrine::str {

inline constexpr char kAppTitle[] = "Kestrine";
inline constexpr char kIdleMessage[] = "For Help, press F1";
inline constexpr char kContextHelpMessage[] = "Select an object on which to get Help";

inline constexpr char kPromptAbout[] = "Display program information, version number and copyright\nAbout";
inline constexpr char kPromptExit[] = "Quit the application; prompts to save documents\nExit";
inline constexpr char kPromptToolbar[] = "Show or hide the toolbar\nToggle ToolBar";
inline constexpr char kPromptStatusBar[] = "Show or hide the status bar\nToggle StatusBar";

inline constexpr char kIndicatorCaps[] = "CAP";
inline constexpr char kIndicatorNum[] = "NUM";
inline constexpr char kIndicatorScroll[] = "SCRL";

// Where the user's settings would live; nothing is written there.
inline constexpr char kSettingsOrganisation[] = "Local AppWizard-Generated Applications";

}  // namespace kestrine::str
