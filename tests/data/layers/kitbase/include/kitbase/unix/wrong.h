#pragma once
#include "kitbase/mac/lstatuswindow.h"
