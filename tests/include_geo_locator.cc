// The header of geodesy's locators, included as any file includes it: the
// build's room checks compile this with one room's include folder.
#include "geo/locator.h"
