#pragma once
// The one door through which the page's named native commands reach native code.

#include <optional>
#include <string_view>

#include "commands/request.hpp"

namespace velmor::commands {

enum class Command {
    SetTracking,
    CheckUpdate,
    GetIdleTime,
    PushActivity,
    InstallUpdate,
    GetDeviceInfo,
    CheckAnomalies,
    GetInputStats,
    DrainActivities,
    RecordAppFocus,
    SaveAgentToken,
    LoadAgentToken,
    GetActiveWindow,
    ClearAgentToken,
    CaptureScreenshot,
    RecordMouseEvent,
    IsTrackingActive,
    SetActivityOwner,
    RecordKeyboardEvent,
    PendingActivityCount,
};

// Matches a name exactly: a switch on its length, then whole-name comparisons.
std::optional<Command> match_command(std::string_view name);

// "Command {name} not found": the shell's answer to a name the dispatcher declined.
std::string command_not_found(std::string_view name);

// Runs a synchronous command to its end on the calling thread, or moves the request into a task
// on the shared run time. Returns false, leaving the request untouched and unanswered, for a
// name it does not handle.
bool dispatch_command(CommandRequest& request);

}  // namespace velmor::commands
