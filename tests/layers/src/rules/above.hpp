// A header of the layer above text.
#pragma once
