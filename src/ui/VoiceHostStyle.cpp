#include "ui/VoiceHostStyle.h"
