#pragma once
#include "reach.h"
