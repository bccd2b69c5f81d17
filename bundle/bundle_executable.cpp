// The bundle's executable is the system's code, linked whole from its library; the factory
// QVPluginFactoryFunction is the one name it exports.
