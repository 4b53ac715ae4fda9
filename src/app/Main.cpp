/*
 * Makes TarnwellApplication the program's JUCE application and entry point.
 */
#include "app/TarnwellApplication.h"

START_JUCE_APPLICATION (tarnwell::TarnwellApplication)
