#include "ui/CallViewModel.h"
