package de.tavrino.zel.testing;

import java.io.File;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;

/**
 * Finds every native method declared in zel.jar and calls each one that takes a handle (a
 * long as its first parameter) with the null handle and zero/null arguments. The test on the
 * C++ side compares each answer with the library's table of null-handle defaults, so a native
 * is covered the day it is declared.
 */
public final class NativeProbe {
    private NativeProbe() {}

    /** "pkg.Class.method(sig)=returnType:value" for every native that takes a handle. */
    public static List<String> callAllWithNullHandle() throws Exception {
        List<String> out = new ArrayList<>();
        for (Class<?> c : zelClasses()) {
            for (Method m : c.getDeclaredMethods()) {
                if (!Modifier.isNative(m.getModifiers())) {
                    continue;
                }
                Class<?>[] params = m.getParameterTypes();
                if (params.length == 0 || params[0] != long.class) {
                    continue;
                }
                m.setAccessible(true);
                Object target = Modifier.isStatic(m.getModifiers()) ? null : allocate(c);
                Object[] args = new Object[params.length];
                for (int i = 0; i < params.length; i++) {
                    args[i] = zeroOf(params[i]);
                }
                String value;
                try {
                    Object r = m.invoke(target, args);
                    value = m.getReturnType() == void.class ? "void" : String.valueOf(r);
                } catch (InvocationTargetException e) {
                    value = "threw " + e.getCause();
                }
                out.add(c.getName() + "." + m.getName() + signature(params) + "=" + m.getReturnType().getName() + ":" + value);
            }
        }
        return out;
    }

    /** Every native of zel.jar as "pkg.Class.method(sig)". */
    public static List<String> allNatives() throws Exception {
        List<String> out = new ArrayList<>();
        for (Class<?> c : zelClasses()) {
            for (Method m : c.getDeclaredMethods()) {
                if (Modifier.isNative(m.getModifiers())) {
                    out.add(c.getName() + "." + m.getName() + signature(m.getParameterTypes()));
                }
            }
        }
        return out;
    }

    private static String signature(Class<?>[] params) {
        StringBuilder s = new StringBuilder("(");
        for (int i = 0; i < params.length; i++) {
            if (i > 0) {
                s.append(',');
            }
            s.append(params[i].getSimpleName());
        }
        return s.append(')').toString();
    }

    private static Object zeroOf(Class<?> t) {
        if (t == long.class) return 0L;
        if (t == int.class) return 0;
        if (t == boolean.class) return false;
        if (t == byte.class) return (byte) 0;
        if (t == short.class) return (short) 0;
        if (t == char.class) return (char) 0;
        if (t == float.class) return 0f;
        if (t == double.class) return 0d;
        if (t == int[].class) return new int[16];
        if (t == long[].class) return new long[16];
        if (t == byte[].class) return new byte[16];
        return null;
    }

    private static Object allocate(Class<?> c) throws Exception {
        // Without running a constructor: constructors of graph classes create native objects.
        Class<?> unsafeClass = Class.forName("sun.misc.Unsafe");
        Field f = unsafeClass.getDeclaredField("theUnsafe");
        f.setAccessible(true);
        Object unsafe = f.get(null);
        return unsafeClass.getMethod("allocateInstance", Class.class).invoke(unsafe, c);
    }

    private static List<Class<?>> zelClasses() throws Exception {
        List<Class<?>> out = new ArrayList<>();
        for (String entry : System.getProperty("java.class.path").split(File.pathSeparator)) {
            if (!new File(entry).getName().equals("zel.jar")) {
                continue;
            }
            try (JarFile jar = new JarFile(entry)) {
                Enumeration<JarEntry> e = jar.entries();
                while (e.hasMoreElements()) {
                    String n = e.nextElement().getName();
                    if (n.endsWith(".class")) {
                        out.add(Class.forName(n.substring(0, n.length() - 6).replace('/', '.')));
                    }
                }
            }
        }
        if (out.isEmpty()) {
            throw new IllegalStateException("zel.jar is not on the class path");
        }
        return out;
    }
}
