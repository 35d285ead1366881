// A header of the system folder posix/.
#pragma once
