/*
 * Gives the settings record its storage, holding its declared defaults at first.
 */
#include "state/settings.h"

RunSettingsRecord RunSettings;
