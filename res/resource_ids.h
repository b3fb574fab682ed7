// Resource identifiers shared by the resource script and the code.
#pragma once

#define IDS_MUTEX_NAME 101
