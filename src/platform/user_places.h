// Where a user's own programs keep their files on this system, for an installed copy.
#pragma once

#include <string>

// Folders without a trailing separator; a folder that cannot be told is empty (HOME unset).
struct UserPlaces {
    std::string config;     // settings and the dialing directory: $XDG_CONFIG_HOME/kestrova
    std::string state;      // logs: $XDG_STATE_HOME/kestrova
    std::string downloads;  // the user's download folder
    std::string home;       // the home folder (uploads start here)
};

UserPlaces platform_user_places();
