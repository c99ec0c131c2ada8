#pragma once
// The wire contract, reached by its bare name through the include path.
