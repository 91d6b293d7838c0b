/*
 * Gives the run's settings their storage.
 */
#include "run/settings.h"

RunSettingsRecord RunSettings;
